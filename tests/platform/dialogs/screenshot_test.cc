// Golden screenshots of a message box and of the small test dialog.
// Regenerate with KESTRUNE_UPDATE_GOLDEN=1.
#include <cstdlib>

#include "gdi/png.h"
#include "golden_allowance.h"
#include "platform/dialogs/fixture.h"
#include "support/error_line.h"

namespace dialogs_test {
namespace {

// Runs on a thread of its own because MessageBoxW returns only once the box is answered, while the
// test thread takes the picture and presses the key.
DWORD WINAPI QuestionBox(LPVOID) {
  MessageBoxW(nullptr, L"Looks like the System won't come down, Reboot?", L"Kestrune",
              MB_TOPMOST | MB_ICONQUESTION | MB_YESNO);
  return 0;
}

class Screenshots : public Device, public testing::WithParamInterface<bool> {
 protected:
  // The test parameter is already set when the fixture is constructed, so it can choose the screen
  // here.
  Screenshots() : Device(GetParam()) {}
  // name.png on the small screen, name_vga.png on the large one.
  std::string golden_name(const char* name) {
    return std::string(name) + (GetParam() ? "_vga.png" : ".png");
  }
  // A failed ASSERT leaves only this helper, so the calling test still closes its dialog and joins
  // the thread.
  void expect_golden(const char* name) {
    gdi::Surface shot(1, 1);
    {
      // The drawing lock covers just the copy and is released before the file work below.
      auto screen = sys().screen_surface();
      auto drawing = gdi::lock_drawing();
      shot = *screen;
    }
    const std::string golden = std::string(KESTRUNE_GOLDEN_DIR) + "/" + name;
    // Only a value starting with '1' rewrites the file; the new file is then read back and
    // compared like any other.
    if (const char* update = std::getenv("KESTRUNE_UPDATE_GOLDEN"); update && *update == '1') {
      ASSERT_EQ(test_support::error_line(gdi::write_png(shot, golden)), "");
    }
    const auto expected = gdi::read_png(golden);
    ASSERT_TRUE(expected) << test_support::error_line(expected)
                          << " (make it with KESTRUNE_UPDATE_GOLDEN=1)";
    // Glyph edges may move a little between FreeType versions.
    const gdi::Comparison result = gdi::compare(shot, *expected, 40, kGoldenAllowedPixels);
    EXPECT_TRUE(result.matches) << result.summary;
  }
};

TEST_P(Screenshots, QuestionBox) {
  HANDLE thread = start(QuestionBox, nullptr);
  expect_golden(golden_name("dialogs_message_box").c_str());
  key(VK_RETURN);
  finish(thread);
}

TEST_P(Screenshots, SmallDialog) {
  DialogRun run;
  HANDLE thread = start(RunDialog, &run);
  HWND dialog = FindWindowW(L"Dialog", nullptr);
  CheckDlgButton(dialog, IDC_CHECK, BST_CHECKED);
  SetDlgItemInt(dialog, IDC_NUMBER, 20, FALSE);
  // Lets the changes to the controls be handled and painted before the shot.
  EXPECT_TRUE(settle());
  expect_golden(golden_name("dialogs_small_dialog").c_str());
  key(VK_ESCAPE);
  // The thread writes into `run`, a local, so it must end before the test returns.
  finish(thread);
  EXPECT_EQ(run.result.load(), IDCANCEL);
}

// False gives "qvga" with plain file names, true gives "vga" with the _vga ones.
INSTANTIATE_TEST_SUITE_P(BothScreens, Screenshots, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "vga" : "qvga";
                         });

}  // namespace
}  // namespace dialogs_test
