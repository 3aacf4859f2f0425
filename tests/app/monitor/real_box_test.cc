// The prompts with the device's own message boxes: a box is a window the
// user finds on screen and answers by pressing its button.
#include <gtest/gtest.h>

#include <string>

#include "core/app_state.h"
#include "monitor/monitor.h"
#include "registry/registry.h"
#include "support/device.h"
#include "user/window_system.h"

namespace {

// Runs the prompt code on a simulated device with real windows and controls, and answers each box
// by clicking a button in it. A test starts the thread, settles the clock so the box is up, finds
// the box by class and caption, clicks, and settles again before checking windows, registry values
// or the exit code. The app records are process-wide, so they are reset on both sides of a test.
class RealBoxes : public testing::Test {
 protected:
  RealBoxes() {
    EXPECT_TRUE(device_.ok()) << device_.error();
    ResetAppRecords();
    // Starts at 3 so that the 0 expected after a No can only come from a write by the prompt.
    EXPECT_TRUE(device_.registry().set("HKCU\\Software\\Tarnwick\\Kestrune\\StubbornCounter",
                                       "dword:00000003"));
  }
  ~RealBoxes() override {
    // Threads stop first, since one may still be in a box and would go on using the records being
    // reset.
    device_.stop_threads();
    ResetAppRecords();
  }

  std::string Value(const char* name) {
    kernel::Result<std::string> value =
        device_.registry().get(std::string("HKCU\\Software\\Tarnwick\\Kestrune\\") + name);
    // A failed read gives an empty string, which fails the comparison.
    return value ? *value : "";
  }
  static std::wstring Text(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
  }
  static HWND Button(HWND box, const wchar_t* label) {
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (Text(c) == label) return c;
    return nullptr;
  }

  test_support::Device device_{{.windows = true, .registry = true, .controls = true}};
};

TEST_F(RealBoxes, TheLowBatteryQuestionIsAnsweredByItsNoButton) {
  HANDLE thread = CreateThread(nullptr, 0, NotifyBatt, nullptr, 0, nullptr);
  ASSERT_TRUE(device_.clock().settle());
  HWND box = FindWindowW(L"MessageBox", L"Kestrune");
  ASSERT_NE(box, nullptr);
  EXPECT_NE(Button(box, L"Yes"), nullptr);
  HWND no = Button(box, L"No");
  ASSERT_NE(no, nullptr);
  EXPECT_NE(device_.windows().window_list().find("topmost"), std::string::npos);
  SendMessageW(no, BM_CLICK, 0, 0);
  ASSERT_TRUE(device_.clock().settle());
  EXPECT_FALSE(IsWindow(box));
  EXPECT_EQ(Value("Ok2Sleep"), "dword:00000001");
  EXPECT_EQ(Value("StubbornCounter"), "dword:00000000");
  DWORD code = 0;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 21u);
  CloseHandle(thread);
}

TEST_F(RealBoxes, TheSettingsErrorBoxComesBackAfterItsOkButton) {
  ASSERT_TRUE(
      device_.registry().set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:00000000"));
  HANDLE monitor = CreateThread(nullptr, 0, MonitorThread, nullptr, 0, nullptr);
  ASSERT_TRUE(device_.clock().settle());
  HWND first = FindWindowW(L"MessageBox", L"Quennard");
  ASSERT_NE(first, nullptr);
  SendMessageW(Button(first, L"OK"), BM_CLICK, 0, 0);
  ASSERT_TRUE(device_.clock().settle());
  HWND second = FindWindowW(L"MessageBox", L"Quennard");
  EXPECT_NE(second, nullptr);
  // With the first window gone, the one just found must be a new box.
  EXPECT_FALSE(IsWindow(first));
  // This only drops the handle; the fixture's destructor stops the thread.
  CloseHandle(monitor);
}

}  // namespace
