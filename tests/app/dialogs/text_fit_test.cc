// Every text of the program's dialogs and message boxes fits its control,
// whole and on the screen, on both screen sizes: the fonts serving the faces
// the templates name must have the metrics the layouts were drawn for.
#include "app/indicator/indicator_device.h"
#include "core/settings_store.h"
#include "dialogs/dialogs.h"
#include "resource_ids.h"

namespace indicator_test {
namespace {

const Screen* const kScreens[] = {&kSmallScreen, &kLargeScreen};

// The room a control leaves its text, in screen coordinates, and how the
// control lays the text out in it.
struct TextRoom {
  RECT rect;
  UINT format;
};

TextRoom RoomOf(HWND control, HDC dc) {
  RECT client{}, frame{};
  GetClientRect(control, &client);
  GetWindowRect(control, &frame);
  // The client area within the frame (a border, if any, is even).
  const int border = ((frame.right - frame.left) - client.right) / 2;
  RECT room{frame.left + border, frame.top + border, frame.left + border + client.right,
            frame.top + border + client.bottom};
  // The control's kind, as a dialog tells it.
  const LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
  const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
  if (code & (DLGC_BUTTON | DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
    if ((style & 0xF) == BS_AUTOCHECKBOX || (style & 0xF) == BS_CHECKBOX) {
      // The box is as tall as the font's ascent, with a pixel before it and
      // four after.
      TEXTMETRICW metrics{};
      GetTextMetricsW(dc, &metrics);
      room.left += 1 + std::min<LONG>(client.bottom - 2, metrics.tmAscent) + 4;
    }
    return {room, DT_SINGLELINE};
  }
  if (code & DLGC_HASSETSEL) {
    InflateRect(&room, -2, 0);  // the edit's margin each side
    return {room, DT_SINGLELINE};
  }
  return {room, (style & SS_CENTERIMAGE) ? UINT{DT_SINGLELINE} : UINT{DT_WORDBREAK}};
}

// Each text child of `window` measured in its own font: the laid-out text
// must be no wider and no taller than its room, and the room's used part
// must lie on the screen.
void ExpectTextsFit(HWND window, const Screen& screen, int* checked) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    const std::wstring text = TextOf(child);
    if (text.empty()) continue;
    SCOPED_TRACE(Narrow(text));
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
    HGDIOBJ previous = SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
    const TextRoom room = RoomOf(child, dc);
    const LONG width = room.rect.right - room.rect.left;
    RECT needed{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &needed, room.format | DT_CALCRECT);
    SelectObject(dc, previous);
    DeleteDC(dc);
    EXPECT_LE(needed.right, width) << "too wide for its control";
    EXPECT_LE(needed.bottom, room.rect.bottom - room.rect.top) << "too tall for its control";
    EXPECT_GE(room.rect.left, 0);
    EXPECT_LE(room.rect.left + needed.right, screen.width) << "runs past the screen";
    EXPECT_LE(room.rect.top + needed.bottom, screen.height) << "runs below the screen";
    ++*checked;
  }
}

class TextFitTest : public IndicatorDevice {
 protected:
  void TearDown() override {
    program_.reset();
    IndicatorDevice::TearDown();
  }
  std::optional<ProgramThread> program_;
};

TEST_F(TextFitTest, DialogTextsFitTheirControls) {
  struct Dialog {
    int id;
    DLGPROC procedure;
    const char* name;
    int texts;  // controls with a text, the shell's "ok" button among them
  };
  const Dialog dialogs[] = {{IDD_CONFIGURATION, ConfigDlgProc, "Configuration", 16},
                            {IDD_ABOUT, AboutDlgProc, "About", 4}};
  for (const Screen* screen : kScreens) {
    for (const Dialog& d : dialogs) {
      SCOPED_TRACE(std::string(d.name) + " on " + screen->name);
      TearDown();
      Start(*screen, ShellKind::device);
      program_.emplace([&d] {
        MakeMainWindow();
        // The settings key the program makes at start, for OK to store into.
        LoadSettings();
        CreateIndicator();
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(d.id), RT_DIALOG);
        DialogBoxIndirectParamW(nullptr, static_cast<LPCDLGTEMPLATEW>(LoadResource(nullptr, found)),
                                AppState.hwndMain, d.procedure, 0);
        DestroyWindow(AppState.hwndIndicator);
        DestroyWindow(AppState.hwndMain);
      });
      HWND dialog = FindWindowW(L"Dialog", nullptr);
      ASSERT_NE(dialog, nullptr);
      int checked = 0;
      ExpectTextsFit(dialog, *screen, &checked);
      EXPECT_EQ(checked, d.texts);
      SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_OK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_OK)));
      kernel::clock().settle();
      ASSERT_TRUE(program_->Done());
    }
  }
}

TEST_F(TextFitTest, MessageBoxTextsFitTheirControls) {
  struct Box {
    const wchar_t* text;
    const wchar_t* caption;
    UINT type;
  };
  // Every box the program shows.
  const Box boxes[] = {
      {L"Couldn't Read Registry Entry", L"Quennard", MB_TOPMOST},
      {L"Battery Low, Go To Sleep?", L"Kestrune", MB_TOPMOST | MB_ICONQUESTION | MB_YESNO},
      {L"Looks like the System won't come down, Reboot?", L"Kestrune",
       MB_TOPMOST | MB_ICONQUESTION | MB_YESNO},
      {L"ABORTED! Power Restored!", L"Kestrune", MB_TOPMOST | MB_ICONWARNING},
      {L"Soft Reset?", L"Soft Reset?", MB_TOPMOST | MB_ICONQUESTION | MB_YESNO},
      {L"GetBattStat registerError.", L"Kestrune", MB_ICONINFORMATION},
      {L"GetBattStat registerError;can't set status", L"Kestrune", MB_ICONINFORMATION},
      {L"Can't get kestrune.txt size, may overflow!, manually delete to correct", L"Kestrune",
       MB_ICONINFORMATION},
      {L"Can't move logfile kestrune.txt, may overflow!, manually move to correct", L"Kestrune",
       MB_ICONINFORMATION},
      {L"Can't Write Debug file kestrune.txt", L"Kestrune", MB_ICONINFORMATION},
      {L"Can't save settings, they will be lost at the next start!", L"Kestrune",
       MB_ICONINFORMATION},
  };
  for (const Screen* screen : kScreens) {
    TearDown();
    Start(*screen, ShellKind::device);
    for (const Box& b : boxes) {
      SCOPED_TRACE(Narrow(b.text) + " on " + screen->name);
      std::atomic<int> answer{0};
      program_.emplace([&b, &answer] { answer = MessageBoxW(nullptr, b.text, b.caption, b.type); });
      HWND box = FindWindowW(L"MessageBox", b.caption);
      ASSERT_NE(box, nullptr);
      int checked = 0;
      ExpectTextsFit(box, *screen, &checked);
      EXPECT_GE(checked, 2);  // the text and at least one button
      // The caption bar's title, in the box's own font, fits the box.
      HDC dc = CreateCompatibleDC(nullptr);
      HGDIOBJ previous = SelectObject(
          dc, reinterpret_cast<HFONT>(SendMessageW(GetWindow(box, GW_CHILD), WM_GETFONT, 0, 0)));
      SIZE title{};
      GetTextExtentPoint32W(dc, b.caption, static_cast<int>(wcslen(b.caption)), &title);
      SelectObject(dc, previous);
      DeleteDC(dc);
      RECT frame{};
      GetWindowRect(box, &frame);
      EXPECT_LE(title.cx, frame.right - frame.left);
      const int first_button = (b.type & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
      SendMessageW(box, WM_COMMAND, MAKEWPARAM(first_button, BN_CLICKED), 0);
      kernel::clock().settle();
      ASSERT_TRUE(program_->Done());
      program_.reset();
      EXPECT_EQ(answer, first_button);
    }
  }
}

}  // namespace
}  // namespace indicator_test
