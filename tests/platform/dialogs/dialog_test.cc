// Dialogs from the test script, run on a thread of their own and driven by
// taps and keys.
#include "platform/dialogs/fixture.h"

#include "dialogs/dialog.h"

namespace dialogs_test {
namespace {

// Puts dialogs up on a device thread of their own while the test thread plays the user, since a
// modal dialog call does not return until the dialog ends. A typical test opens a DialogRun, taps
// and types, compares the events TestDialogProc recorded, and reads the result once the thread is
// gone. The DialogRun is shared by both threads, so it has to stay alive until close() has waited.
// Reading the events also empties them, so each check covers what happened since the last one.
class Dialogs : public Device {
 protected:
  // Starts IDD_SMALL (or another) and finds its window.
  HWND open(DialogRun& run) {
    // start() lets the device settle before it returns, so the dialog is already up when it is
    // looked for by class alone.
    thread_ = start(RunDialog, &run);
    HWND dialog = FindWindowW(L"Dialog", nullptr);
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // Does not end the dialog: a tap, key or message must have done that first, as finish() expects
  // the thread to end. The result is read after that because RunDialog stores it when
  // DialogBoxParamW returns; until then it is -5.
  INT_PTR close(DialogRun& run) {
    finish(thread_);
    return run.result;
  }
  HANDLE thread_ = nullptr;
};

TEST_F(Dialogs, OpensWithItsItemsInDialogUnits) {
  DialogRun run;
  HWND dialog = open(run);
  // 42 is the parameter RunDialog passes to DialogBoxParamW, handed on as the lparam of
  // WM_INITDIALOG.
  EXPECT_EQ(take_events(), "init 42");
  EXPECT_EQ(text(dialog), L"Small");
  EXPECT_TRUE(IsWindowVisible(dialog));
  // The 8-point system face at 96 dpi: the base units of the conversion table.
  const dialogs::DialogFont font = dialogs::make_dialog_font(true, 8, 0, false, L"System", 96);
  HWND ok = GetDlgItem(dialog, IDC_OK);
  RECT r;
  GetClientRect(ok, &r);
  // With base units of 6 x 13, 40 x 14 units come to 60 x 23 pixels (14 * 13 / 8 = 22.75).
  EXPECT_EQ(r.right, dialogs::units_to_x(40, font));
  EXPECT_EQ(r.bottom, dialogs::units_to_y(14, font));
  RECT frame, client_origin{};
  GetWindowRect(dialog, &frame);
  GetWindowRect(ok, &client_origin);
  // Item positions count from the client area, which starts one pixel inside the window's corner,
  // hence the - 1. 4 units across are 6 pixels; 60 down are 97.5, rounded to 98.
  EXPECT_EQ(client_origin.left - frame.left - 1, dialogs::units_to_x(4, font));
  EXPECT_EQ(client_origin.top - frame.top - 1, dialogs::units_to_y(60, font));
  // The first tab stop has the focus; every control has the dialog font.
  EXPECT_EQ(focus(), GetDlgItem(dialog, IDC_CHECK));
  const LRESULT dialog_font = SendMessageW(dialog, WM_GETFONT, 0, 0);
  EXPECT_NE(dialog_font, 0);
  EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_NUMBER, WM_GETFONT, 0, 0), dialog_font);
  // The icon item shows icon 102 at the icon's own size.
  HWND icon = nullptr;
  // The icon item is found by what it answers, not by an id: a child counts when STM_GETICON gives
  // a handle.
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (SendMessageW(c, STM_GETICON, 0, 0)) icon = c;
  ASSERT_NE(icon, nullptr);
  // Comparing handles relies on LoadIconW giving the same handle for the same icon on every call.
  EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0),
            reinterpret_cast<LRESULT>(LoadIconW(nullptr, MAKEINTRESOURCEW(IDI_PROGRAM))));
  GetClientRect(icon, &r);
  EXPECT_EQ(r.right, 32);
  tap(ok);
  EXPECT_EQ(close(run), IDC_OK);
  EXPECT_EQ(take_events(), "command 1017");
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(Dialogs, CheckBoxNumberFieldAndScrollArrows) {
  DialogRun run;
  HWND dialog = open(run);
  take_events();
  HWND check = GetDlgItem(dialog, IDC_CHECK);
  tap(check);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CHECK), static_cast<UINT>(BST_CHECKED));
  key(VK_SPACE);
  EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_CHECK), static_cast<UINT>(BST_UNCHECKED));
  // One event for the tap and one for Space, which reaches the box because the tap gave it the
  // focus.
  EXPECT_EQ(take_events(), "command 10, command 10");
  // The number field: letters are refused.
  tap(GetDlgItem(dialog, IDC_NUMBER));
  // Each accepted digit also sends EN_CHANGE, which TestDialogProc drops, so the scroll events
  // below stand alone.
  for (int vk : {int{'4'}, int{'Q'}, int{'2'}}) key(vk);
  EXPECT_EQ(text(GetDlgItem(dialog, IDC_NUMBER)), L"42");
  EXPECT_EQ(GetDlgItemInt(dialog, IDC_NUMBER, nullptr, FALSE), 42u);
  // Arrows: the line code, then the end of scrolling.
  RECT bar;
  GetWindowRect(GetDlgItem(dialog, IDC_HBAR), &bar);
  // A rectangle's right and bottom lie just outside it, so - 3 is as far in from the last pixel as
  // + 2 is from the first: a bar from 10 to 110 is tapped at 12 and 107.
  tap_at(bar.left + 2, (bar.top + bar.bottom) / 2);
  tap_at(bar.right - 3, (bar.top + bar.bottom) / 2);
  GetWindowRect(GetDlgItem(dialog, IDC_VBAR), &bar);
  tap_at((bar.left + bar.right) / 2, bar.top + 2);
  tap_at((bar.left + bar.right) / 2, bar.bottom - 3);
  EXPECT_EQ(
      take_events(),
      "hscroll 0, hscroll 8, hscroll 1, hscroll 8, vscroll 0, vscroll 8, vscroll 1, vscroll 8");
  tap(GetDlgItem(dialog, IDC_CANCEL));
  EXPECT_EQ(close(run), IDC_CANCEL);
}

TEST_F(Dialogs, TabWalksTheTabStopsInTemplateOrder) {
  DialogRun run;
  HWND dialog = open(run);
  const HWND order[] = {GetDlgItem(dialog, IDC_CHECK), GetDlgItem(dialog, IDC_NUMBER),
                        GetDlgItem(dialog, IDC_OK), GetDlgItem(dialog, IDC_CANCEL)};
  for (int step = 1; step <= 5; ++step) {
    key(VK_TAB);
    EXPECT_EQ(focus(), order[step % 4]) << "after " << step << " tabs";
  }
  shift_key(VK_TAB);
  EXPECT_EQ(focus(), order[0]);
  shift_key(VK_TAB);
  EXPECT_EQ(focus(), order[3]);
  // The template's order holds whatever the controls' z-order became.
  SetWindowPos(order[1], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  for (int step = 1; step <= 4; ++step) {
    key(VK_TAB);
    EXPECT_EQ(focus(), order[(3 + step) % 4]) << "after " << step << " tabs, reordered";
  }
  // Reaching the number field selects its text: typing replaces it.
  SetDlgItemInt(dialog, IDC_NUMBER, 77, FALSE);
  key(VK_TAB);
  key(VK_TAB);
  key('5');
  EXPECT_EQ(text(order[1]), L"5");
  key(VK_ESCAPE);
  EXPECT_EQ(close(run), IDCANCEL);
}

TEST_F(Dialogs, EnterEscapeAndClose) {
  struct Case {
    const char* name;
    std::vector<int> keys;  // after focusing the number field
    bool post_close;
    bool cancel_closes;
    INT_PTR expected;
  };
  // Cancel is the default button of this script, so Enter in the number field gives IDC_CANCEL.
  // One tab further the focus is on OK, and Enter presses that instead of the default.
  const Case cases[] = {
      {"enter presses the default button", {VK_RETURN}, false, true, IDC_CANCEL},
      {"enter on a focused push button presses it", {VK_TAB, VK_RETURN}, false, true, IDC_OK},
      {"escape is IDCANCEL", {VK_ESCAPE}, false, true, IDCANCEL},
      {"closing is IDCANCEL", {}, true, true, IDCANCEL},
  };
  for (const Case& c : cases) {
    g_cancel_closes = c.cancel_closes;
    DialogRun run;
    HWND dialog = open(run);
    tap(GetDlgItem(dialog, IDC_NUMBER));
    for (int vk : c.keys) key(vk);
    if (c.post_close) {
      // Posted, so the dialog's own loop picks it up. key() settles by itself; a posted message
      // needs the explicit wait.
      PostMessageW(dialog, WM_CLOSE, 0, 0);
      EXPECT_TRUE(settle());
    }
    EXPECT_EQ(close(run), c.expected) << c.name;
    take_events();
  }
}

TEST_F(Dialogs, AProcedureThatIgnoresCancelStaysOpen) {
  g_cancel_closes = false;
  DialogRun run;
  HWND dialog = open(run);
  take_events();
  key(VK_ESCAPE);
  PostMessageW(dialog, WM_CLOSE, 0, 0);
  EXPECT_TRUE(settle());
  // Escape and WM_CLOSE both arrive as a command with IDCANCEL, which is 2.
  EXPECT_EQ(take_events(), "command 2, command 2");
  EXPECT_TRUE(running(thread_));
  EXPECT_TRUE(IsWindowVisible(dialog));
  SendDlgItemMessageW(dialog, IDC_OK, BM_CLICK, 0, 0);
  EXPECT_EQ(close(run), IDC_OK);
}

TEST_F(Dialogs, OwnerIsDisabledWhileItRunsAndTimersGoOn) {
  HWND owner = plain_window();
  // Cleared before the dialog's thread starts, because its timer counts into the same variable.
  g_ticks = 0;
  DialogRun run;
  run.owner = owner;
  run.ticker = true;
  HWND dialog = open(run);
  EXPECT_FALSE(IsWindowEnabled(owner));
  EXPECT_EQ(GetParent(dialog), owner);
  ASSERT_TRUE(clock().advance(1000));
  // 1000 ms of device time at one tick per 100 ms. RunDialog has no message loop of its own, so
  // the dialog's loop must be delivering the timer messages of the other window.
  EXPECT_EQ(g_ticks.load(), 10);
  key(VK_ESCAPE);
  EXPECT_EQ(close(run), IDCANCEL);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetForegroundWindow(), owner);  // activation returns to it
  close_window(owner);
}

// A dialog ended by a quit message, not by its procedure, still enables its
// owner before it goes, so that the activation returns to the owner.
TEST_F(Dialogs, ADialogEndedByQuitGivesTheActivationBackToItsOwner) {
  HWND owner = plain_window();
  DialogRun run;
  run.owner = owner;
  HWND dialog = open(run);
  ASSERT_EQ(GetForegroundWindow(), dialog);
  ASSERT_TRUE(PostThreadMessageW(run.thread, WM_QUIT, 3, 0));
  EXPECT_EQ(close(run), 0);
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_EQ(GetForegroundWindow(), owner);
  close_window(owner);
}

// A dialog gives back what it takes: its font, the DC that measured the
// font, the DCs of its paints. Opened and closed again and again, it
// leaves as many GDI objects and window DCs as its first time did.
TEST_F(Dialogs, EachOpeningGivesBackItsFontAndDcs) {
  expect_each_gives_back([&] {
    DialogRun run;
    open(run);
    key(VK_ESCAPE);
    EXPECT_EQ(close(run), IDCANCEL);
  });
}

// A dialog placed by its template is placed from its owner's client area,
// wherever the owner is.
TEST_F(Dialogs, ADialogIsPlacedFromItsOwnersClientArea) {
  HWND owner = plain_window();
  SetWindowPos(owner, nullptr, 10, 70, 200, 200, SWP_NOZORDER);
  DialogRun run;
  run.owner = owner;
  HWND dialog = open(run);
  RECT frame;
  GetWindowRect(dialog, &frame);
  EXPECT_EQ(frame.top, 70);  // IDD_SMALL is at 0, 0
  key(VK_ESCAPE);
  EXPECT_EQ(close(run), IDCANCEL);
  close_window(owner);
}

// A dialog that loses the activation and gets it back gives the focus back
// to the control that had it, wherever the focus went meanwhile.
TEST_F(Dialogs, TheActivationComingBackBringsTheFocusBack) {
  DialogRun run;
  HWND dialog = open(run);
  HWND number = GetDlgItem(dialog, IDC_NUMBER);
  key(VK_TAB);
  ASSERT_EQ(focus(), number);
  SendMessageW(dialog, WM_ACTIVATE, WA_INACTIVE, 0);
  key(VK_TAB);
  EXPECT_NE(focus(), number);
  SendMessageW(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
  EXPECT_EQ(focus(), number);
  key(VK_ESCAPE);
  EXPECT_EQ(close(run), IDCANCEL);
}

TEST_F(Dialogs, FailuresReturnMinusOneWithTheReason) {
  DialogRun list;
  list.id = IDD_LIST;
  // Started directly because open() expects a window to appear. The -1 below differs from the
  // initial -5, so it comes from the call itself.
  HANDLE thread = start(RunDialog, &list);
  finish(thread);
  EXPECT_EQ(list.result.load(), -1);
  EXPECT_EQ(list.error.load(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  EXPECT_EQ(FindWindowW(L"Dialog", nullptr), nullptr);
  EXPECT_EQ(take_events(), "");  // never initialised

  static const DWORD junk[8] = {};
  // These calls run on the test thread, which works because they fail before a dialog could wait
  // for input.
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(junk), nullptr,
                                    TestDialogProc, 0),
            -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(999), nullptr, TestDialogProc, 0), -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
  EXPECT_EQ(
      DialogBoxParamW(nullptr, MAKEINTRESOURCEW(IDD_SMALL),
                      reinterpret_cast<HWND>(static_cast<uintptr_t>(0x40)), TestDialogProc, 0),
      -1);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_FALSE(EndDialog(nullptr, 1));
}

TEST_F(Dialogs, WithoutADefaultButtonEnterMeansIdok) {
  DialogRun run;
  run.id = IDD_PLAIN;
  open(run);
  key('7');
  // Enter is reported as IDOK, 1, which is not this script's IDC_OK, 1017.
  key(VK_RETURN);
  // The test procedure does not end on IDOK: it stays open.
  EXPECT_EQ(take_events(), "init 42, command 1");
  EXPECT_TRUE(running(thread_));
  key(VK_ESCAPE);
  EXPECT_EQ(close(run), IDCANCEL);
}

}  // namespace
}  // namespace dialogs_test
