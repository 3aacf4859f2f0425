// The message boxes the program shows, as the tests see them: each box is
// recorded (text, caption, flags, device time) and its thread blocks in the
// device clock until the test answers it, or returns at once with a chosen
// answer in auto-answer mode. A box nobody answers never holds its thread
// for good: it gives up after kBoxPatienceMs of device time (returning 0,
// MessageBoxW's failure) and ends with the device's halt at the latest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/types.h"
#include "kernel/clock.h"

namespace app_test {

struct ShownBox {
  std::wstring text;
  std::wstring caption;
  UINT type = 0;
  kernel::DeviceTime shown_at = 0;
  int result = 0;  // 0 while the box stands; kBoxGaveUp when nobody answered
};

inline constexpr kernel::DeviceTime kBoxPatienceMs = 24ull * 3600 * 1000;
inline constexpr int kBoxGaveUp = -1;

// Forgets every box; with an answer, later boxes return it at once.
void ResetBoxes(std::optional<int> auto_answer = std::nullopt);
std::vector<ShownBox> Boxes();
// Boxes still standing.
int OpenBoxes();
// Answers the oldest standing box with this text; false when there is none.
bool AnswerBox(const std::wstring& text, int result);

}  // namespace app_test
