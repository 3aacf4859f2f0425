// Stands in for the device's MessageBoxW in the program's tests. The state
// is kept under the kernel lock and every wait goes through the clock, so a
// thread standing in a box counts as blocked and the simulated clock can
// move on around it.
#include <windows.h>

#include "app/core/message_boxes.h"

#include <deque>
#include <memory>

namespace app_test {
namespace {

struct BoxState {
  std::deque<std::shared_ptr<ShownBox>> boxes;
  std::optional<int> auto_answer;
  kernel::WaitList answered;
};

BoxState& State() {
  static BoxState state;
  return state;
}

}  // namespace

void ResetBoxes(std::optional<int> auto_answer) {
  kernel::Clock::Lock lock(kernel::clock().mutex());
  State().boxes.clear();
  State().auto_answer = auto_answer;
}

std::vector<ShownBox> Boxes() {
  kernel::Clock::Lock lock(kernel::clock().mutex());
  std::vector<ShownBox> all;
  for (const auto& box : State().boxes) all.push_back(*box);
  return all;
}

int OpenBoxes() {
  int open = 0;
  for (const ShownBox& box : Boxes()) open += box.result == 0;
  return open;
}

bool AnswerBox(const std::wstring& text, int result) {
  kernel::Clock& clock = kernel::clock();
  kernel::Clock::Lock lock(clock.mutex());
  for (const auto& box : State().boxes) {
    if (box->result == 0 && box->text == text) {
      box->result = result;
      clock.wake(lock, State().answered);
      return true;
    }
  }
  return false;
}

}  // namespace app_test

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT type) {
  using namespace app_test;
  kernel::Clock& clock = kernel::clock();
  kernel::Clock::Lock lock(clock.mutex());
  auto box = std::make_shared<ShownBox>();
  box->text = text;
  box->caption = caption;
  box->type = type;
  box->shown_at = clock.now_locked(lock);
  State().boxes.push_back(box);
  if (State().auto_answer) {
    box->result = *State().auto_answer;
    return box->result;
  }
  if (!clock.wait(lock, State().answered, box->shown_at + kBoxPatienceMs,
                  [&] { return box->result != 0; })) {
    box->result = kBoxGaveUp;
    return 0;
  }
  return box->result;
}
