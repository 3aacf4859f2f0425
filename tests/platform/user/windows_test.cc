// Classes, windows, messages on one thread, subclassing, bad handles.
#include <climits>

#include "platform/user/fixture.h"
#include "user/remote.h"

namespace user_test {
namespace {

// Checks the window calls from the outside: a test creates windows on the fixture's device, calls
// the API, then compares results, last errors and the text its window procedures logged. Most
// windows use the Recorder class, registered anew for each test by the constructor. Tests needing
// other behaviour register a class with a procedure of their own. These procedures are plain
// functions, so what they share with a test goes through the log or file-level variables, which a
// test resets or fills before use. Where creation leaves log entries or queued messages behind, a
// test clears them with take_log() or drain() before the step it measures.
class Windows : public Device {
 protected:
  Windows() { register_class(L"Recorder"); }
};

TEST_F(Windows, ClassNamesIgnoreCaseAndRegisterOnce) {
  // The fixture has already registered Recorder, so this spelling in capitals counts as a
  // duplicate, and the window created below under a third spelling finds the same class.
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = L"RECORDER";
  // The last error is cleared first, so that a code left by an earlier call cannot pass for the
  // one expected here.
  SetLastError(0);
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_NE(make(L"a", 0, 0, 0, 10, 10, nullptr, 0, L"rEcOrDeR"), nullptr);
  // The name is new this time, so the missing procedure is the only reason left to refuse the
  // class.
  wc.lpfnWndProc = nullptr;
  wc.lpszClassName = L"Other";
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(make(L"b", 0, 0, 0, 10, 10, nullptr, 0, L"Missing"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

// With all four values CW_USEDEFAULT the window fills the screen below the taskbar: a 240 by 320
// screen with a 26 pixel taskbar gives 0,26,240,320.
TEST_F(Windows, DefaultSizeIsTheWorkAreaOfEitherScreen) {
  struct Case {
    int w, h, taskbar;
    RECT expected;
  };
  for (const Case& c :
       {Case{240, 320, 26, {0, 26, 240, 320}}, Case{480, 640, 52, {0, 52, 480, 640}}}) {
    // The screen has to be set before the window is created, since the expected rectangle is that
    // of this case's screen and not of the one before.
    sys().set_screen(c.w, c.h, c.taskbar);
    HWND hwnd =
        make(L"main", WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT);
    RECT r{};
    ASSERT_TRUE(GetWindowRect(hwnd, &r));
    EXPECT_TRUE(EqualRect(&r, &c.expected))
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    // A client rectangle starts at 0,0, so its right and bottom are the width and height: 320 - 26
    // = 294 in the first case, 640 - 52 = 588 in the second.
    ASSERT_TRUE(GetClientRect(hwnd, &r));
    EXPECT_EQ(r.right, c.w);
    EXPECT_EQ(r.bottom, c.h - c.taskbar);
    DestroyWindow(hwnd);
  }
}

// Refuses creation by answering WM_CREATE with -1. The other messages go on to RecordingProc,
// which is how the teardown of the half-made window gets into the log.
LRESULT CALLBACK RefuseCreate(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE) {
    // For WM_CREATE the LPARAM points to the creation parameters, from which the name and the
    // width are logged.
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    log("create:" + narrow(cs->lpszName) + ":" + std::to_string(cs->cx));
    return -1;
  }
  return RecordingProc(hwnd, m, w, l);
}

TEST_F(Windows, CreationFailsWhenCreateReturnsMinusOne) {
  register_class(L"Refuser", RefuseCreate);
  EXPECT_EQ(make(L"no", WS_VISIBLE, 0, 0, 30, 10, nullptr, 0, L"Refuser"), nullptr);
  // The 30 is the width passed to make(). A refused window still gets its destroy messages, so a
  // procedure can free what it set up before refusing.
  EXPECT_EQ(take_log(), "create:no:30 destroy:no ncdestroy:no");
  EXPECT_EQ(FindWindowW(L"Refuser", nullptr), nullptr);
}

TEST_F(Windows, HandlesAreMultiplesOfFourAndNeverReused) {
  HWND first = make(L"a", 0, 0, 0, 10, 10);
  // A multiple of four has its two lowest bits clear, which is what the mask of 3 tests.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) & 3u, 0u);
  ASSERT_TRUE(DestroyWindow(first));
  // Created with the same arguments right after the first has gone, when a freed handle would be
  // the easiest to hand out again.
  HWND second = make(L"a", 0, 0, 0, 10, 10);
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
}

TEST_F(Windows, DestroyGoesThroughChildrenBeforeTheWindowEnds) {
  HWND parent = make(L"p", WS_VISIBLE, 0, 30, 100, 100);
  HWND child = make(L"c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent);
  // Drops what creation logged, so that the next read holds the destruction alone.
  take_log();
  ASSERT_TRUE(DestroyWindow(parent));
  // The two messages run in opposite directions: WM_DESTROY reaches the parent first, while its
  // child still exists, and WM_NCDESTROY reaches the parent last, after the child has ended.
  EXPECT_EQ(take_log(), "destroy:p destroy:c ncdestroy:c ncdestroy:p");
  EXPECT_FALSE(IsWindow(parent));
  EXPECT_FALSE(IsWindow(child));
}

// On WM_USER destroys its own window and goes on using the handle. The 5 it returns must still
// reach the caller of DispatchMessageW, although the window is gone by then.
LRESULT CALLBACK DestroysItself(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) {
    DestroyWindow(hwnd);
    // Everything after this works on a dead handle and must fail cleanly.
    SetLastError(0);
    log(SetWindowTextW(hwnd, L"x") ? "settext-ok" : "settext-fails");
    log(GetLastError() == ERROR_INVALID_WINDOW_HANDLE ? "invalid" : "other");
    // The results of these two calls are not looked at here; the test's last PeekMessageW checks
    // that no message is waiting after them.
    InvalidateRect(hwnd, nullptr, TRUE);
    SetTimer(hwnd, 1, 10, nullptr);
    return 5;
  }
  // DestroyWindow sends this message before it returns, so "destroy" is logged ahead of the lines
  // that follow the call above.
  if (m == WM_DESTROY) log("destroy");
  return DefWindowProcW(hwnd, m, w, l);
}

TEST_F(Windows, AProcedureThatDestroysItsWindowMidMessageIsSurvived) {
  register_class(L"Suicidal", DestroysItself);
  HWND hwnd = make(L"s", WS_VISIBLE, 0, 30, 50, 50, nullptr, 0, L"Suicidal");
  // Empties the queue of what showing the window put there, so that the unfiltered PeekMessageW
  // below gets the posted WM_USER.
  drain();
  ASSERT_TRUE(PostMessageW(hwnd, WM_USER, 0, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageW(&msg), 5);
  EXPECT_EQ(take_log(), "destroy settext-fails invalid");
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Windows, TextGoesThroughTheWindowProcedure) {
  HWND hwnd = make(L"title", 0, 0, 0, 10, 10);
  // Room for three characters and the terminator: "title" is cut to "tit" and counted as 3, while
  // GetWindowTextLengthW still reports the full 5.
  wchar_t buffer[4];
  EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 3);
  EXPECT_STREQ(buffer, L"tit");
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 5);
  ASSERT_TRUE(SetWindowTextW(hwnd, L"new"));
  EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 3);
  EXPECT_STREQ(buffer, L"new");
  // The class name is matched without regard to case. A null class, as in the next line, matches
  // windows of any class, so there the old title alone decides.
  EXPECT_EQ(FindWindowW(L"recorder", L"new"), hwnd);
  EXPECT_EQ(FindWindowW(nullptr, L"title"), nullptr);
}

// WM_CLOSE itself leaves no entry in the log; the two entries come from the destruction that the
// default procedure starts while the message is being sent.
TEST_F(Windows, CloseDestroysThroughTheDefaultProcedure) {
  HWND hwnd = make(L"w", 0, 0, 0, 10, 10);
  take_log();
  EXPECT_EQ(SendMessageW(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(take_log(), "destroy:w ncdestroy:w");
}

// The result tells whether the window was disabled before the call, not whether the call worked,
// so a FALSE here is no failure.
TEST_F(Windows, EnableWindowReportsThePreviousState) {
  HWND hwnd = make(L"w", WS_DISABLED, 0, 0, 10, 10);
  EXPECT_FALSE(IsWindowEnabled(hwnd));
  EXPECT_TRUE(EnableWindow(hwnd, TRUE));  // was disabled
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  EXPECT_FALSE(EnableWindow(hwnd, FALSE));
  EXPECT_FALSE(IsWindowEnabled(hwnd));
}

// The procedures that the two subclasses pass messages on to. Each must be filled before a message
// reaches the subclass that uses it.
WNDPROC g_inner = nullptr;
WNDPROC g_outer_prev = nullptr;

// Installed first, so it sits between OuterSubclass and the class's own procedure, which it calls
// through g_inner.
LRESULT CALLBACK InnerSubclass(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SETTEXT) log("inner");
  if (m == WM_LBUTTONDOWN) return 0;  // never reaches the class
  return CallWindowProcW(g_inner, hwnd, m, w, l);
}

// Installed last, so it sees each message first; g_outer_prev leads from here to InnerSubclass.
LRESULT CALLBACK OuterSubclass(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SETTEXT) log("outer");
  return CallWindowProcW(g_outer_prev, hwnd, m, w, l);
}

TEST_F(Windows, SubclassingChainsThroughTheWindowProcedure) {
  HWND hwnd = make(L"", WS_VISIBLE, 0, 30, 40, 20, nullptr, 0, L"STATIC");
  ASSERT_NE(hwnd, nullptr);
  g_inner = reinterpret_cast<WNDPROC>(GetWindowLongW(hwnd, GWL_WNDPROC));
  ASSERT_NE(g_inner, nullptr);
  // SetWindowLongW returns the value it replaces, here the class's procedure. The second call uses
  // the same result to link the outer subclass to the inner one.
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(InnerSubclass)),
            reinterpret_cast<LONG_PTR>(g_inner));
  g_outer_prev = reinterpret_cast<WNDPROC>(
      SetWindowLongW(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(OuterSubclass)));
  EXPECT_EQ(g_outer_prev, InnerSubclass);
  ASSERT_TRUE(SetWindowTextW(hwnd, L"57%"));
  // The last procedure installed runs first, hence outer before inner.
  EXPECT_EQ(take_log(), "outer inner");
  EXPECT_EQ(text_of(hwnd), L"57%");  // stored by the class procedure
  // The class procedure invalidated the window on the text change.
  RECT r;
  EXPECT_TRUE(GetUpdateRect(hwnd, &r, FALSE));
}

TEST_F(Windows, WindowDataRoundTrips) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = L"WithExtra";
  // Space for two slots, addressed by byte offset: with an 8-byte LONG_PTR the slots start at 0
  // and 8, and 16 is already past the end.
  wc.cbWndExtra = 2 * sizeof(LONG_PTR);
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND hwnd =
      make(L"x", WS_VISIBLE | WS_TABSTOP, 0, 30, 10, 10, nullptr, WS_EX_TOPMOST, L"WithExtra");
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE), static_cast<LONG>(WS_VISIBLE | WS_TABSTOP));
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_EXSTYLE), WS_EX_TOPMOST);
  // The 0 is the previous value, as user data and the extra bytes start out zeroed; it does not
  // mean failure here.
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_USERDATA), 42);
  EXPECT_EQ(SetWindowLongW(hwnd, sizeof(LONG_PTR), -7), 0);
  EXPECT_EQ(GetWindowLongW(hwnd, sizeof(LONG_PTR)), -7);
  EXPECT_EQ(SetWindowLongW(hwnd, 0, 5), 0);  // the first slot
  EXPECT_EQ(GetWindowLongW(hwnd, 0), 5);
  // Writing the first slot must leave its neighbour alone.
  EXPECT_EQ(GetWindowLongW(hwnd, sizeof(LONG_PTR)), -7);
  // With 8-byte slots these are 16, past the end; 9, where a full value would run over the end;
  // and -1, which is none of the GWL_ indexes.
  for (int past :
       {static_cast<int>(2 * sizeof(LONG_PTR)), static_cast<int>(sizeof(LONG_PTR)) + 1, -1}) {
    // A slot may rightly hold 0, so only the last error tells a refused index from a stored zero.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongW(hwnd, past), 0) << past;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << past;
  }
  // What cannot be set returns 0 with the reason.
  SetLastError(0);
  EXPECT_EQ(SetWindowLongW(hwnd, GWL_WNDPROC, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(SetWindowLongW(GetDesktopWindow(), GWL_USERDATA, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The active window that goes leaves no window active; another window
// going leaves the active one as it is.
TEST_F(Windows, TheActiveWindowGoingLeavesNoneActive) {
  HWND first = make(L"first", WS_VISIBLE, 0, 30, 50, 50);
  HWND second = make(L"second", WS_VISIBLE, 60, 30, 50, 50);
  // Created last but without WS_VISIBLE, so it does not take the activation from the second
  // window.
  HWND hidden = make(L"hidden", 0, 0, 100, 50, 50);
  ASSERT_EQ(GetActiveWindow(), second);
  DestroyWindow(hidden);
  EXPECT_EQ(GetActiveWindow(), second);
  DestroyWindow(second);
  EXPECT_NE(GetActiveWindow(), second);
  DestroyWindow(first);
  EXPECT_EQ(GetActiveWindow(), nullptr);
}

TEST_F(Windows, TranslateTypesCharactersForPrintableKeysOnly) {
  HWND hwnd = make(L"k", WS_VISIBLE, 0, 30, 10, 10);
  // Keys go to the foreground window, so the cases below depend on this one being it.
  ASSERT_EQ(GetForegroundWindow(), hwnd);
  drain();
  struct Case {
    int key;
    bool shift;
    WCHAR typed;
  };
  // The typed value 0 stands for a key that gives no character, as the left arrow does. Return
  // does give one, the carriage return.
  for (const Case& c : {Case{'A', false, L'a'}, Case{'A', true, L'A'}, Case{'7', false, L'7'},
                        Case{VK_RETURN, false, L'\r'}, Case{VK_LEFT, false, 0}}) {
    if (c.shift) sys().key_down(VK_SHIFT);
    sys().key_down(c.key);
    MSG msg;
    // Discards messages up to the key's own WM_KEYDOWN. In the shifted case that includes the key
    // message of Shift itself, which is thus never translated.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE) &&
           !(msg.message == WM_KEYDOWN && msg.wParam == static_cast<WPARAM>(c.key))) {
    }
    ASSERT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>(c.key));
    TranslateMessage(&msg);
    // TranslateMessage queues the character as a separate WM_CHAR; the range filter keeps any
    // other waiting message from being taken for it.
    const bool got = PeekMessageW(&msg, nullptr, WM_CHAR, WM_CHAR, PM_REMOVE);
    EXPECT_EQ(got ? msg.wParam : 0, static_cast<WPARAM>(c.typed)) << c.key;
    sys().key_up(c.key);
    if (c.shift) sys().key_up(VK_SHIFT);
    // Clears the key releases and anything else left over, so the next case starts with an empty
    // queue.
    drain();
  }
}

// A timer of id 0 is a timer like any other: SetTimer's nonzero result
// says it was set, and its ticks carry the 0.
TEST_F(Windows, ATimerOfIdZeroTicksWithItsZero) {
  HWND hwnd = make(L"t", 0, 0, 0, 10, 10);
  // With id 0 the result can only be checked for being nonzero; for id 7 below, the id itself
  // comes back.
  EXPECT_NE(SetTimer(hwnd, 0, 100, nullptr), 0u);
  EXPECT_EQ(SetTimer(hwnd, 7, 100, nullptr), 7u);
  // Both timers have a period of 100, so this one step makes each of them due once.
  ASSERT_TRUE(clock().advance(100));
  std::string ids;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE))
    ids += std::to_string(msg.wParam) + " ";
  EXPECT_EQ(ids, "0 7 ");
}

// A timer set with a callback runs the callback, not the window's
// procedure, when its tick is dispatched; a WM_TIMER posted by hand that
// names a callback of no live timer goes to the procedure.
UINT_PTR g_ticked = 0;
void CALLBACK Ticked(HWND, UINT, UINT_PTR id, DWORD) { g_ticked += id; }

TEST_F(Windows, ATimersCallbackRunsWhenItsTickIsDispatched) {
  HWND hwnd = make(L"", 0, 0, 0, 10, 10);
  take_log();
  g_ticked = 0;
  ASSERT_EQ(SetTimer(hwnd, 3, 100, Ticked), 3u);
  ASSERT_TRUE(clock().advance(100));
  EXPECT_EQ(drain(), "timer");
  EXPECT_EQ(g_ticked, 3u);
  // An empty log shows that the window's procedure did not see the tick as well.
  EXPECT_EQ(take_log(), "");
  // The timer has to go first: the message posted next carries the same id and callback, and only
  // the lack of a live timer sends it to the procedure.
  KillTimer(hwnd, 3);
  PostMessageW(hwnd, WM_TIMER, 3, reinterpret_cast<LPARAM>(&Ticked));
  drain();
  EXPECT_EQ(g_ticked, 3u);
  EXPECT_EQ(take_log(), "timer");
  DestroyWindow(hwnd);
}

// Showing and hiding a window tell it which, once for each change, and
// that ShowWindow did it (a zero status).
std::string g_shown;
// The WPARAM is nonzero when the window is being shown, and the LPARAM is the status, logged as a
// number.
LRESULT CALLBACK ShowRecorder(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SHOWWINDOW) g_shown += (w ? "shown:" : "hidden:") + std::to_string(l) + " ";
  return DefWindowProcW(hwnd, m, w, l);
}

TEST_F(Windows, ShowingAndHidingTellTheWindowWhich) {
  register_class(L"Shows", ShowRecorder);
  HWND hwnd = make(L"", 0, 0, 30, 50, 50, nullptr, 0, L"Shows");
  g_shown.clear();
  // The window starts hidden. Six commands make four changes, because the repeated SW_SHOW and
  // SW_HIDE find the window already in that state and send nothing.
  for (int command : {SW_SHOW, SW_SHOW, SW_HIDE, SW_HIDE, SW_SHOWNA, SW_HIDE})
    ShowWindow(hwnd, command);
  EXPECT_EQ(g_shown, "shown:0 hidden:0 shown:0 hidden:0 ");
  DestroyWindow(hwnd);
}

// Retrieving for one window, or for a range of messages, takes the first
// that fits and leaves the others queued, posted and input alike.
TEST_F(Windows, RetrievalForAWindowOrARangeLeavesTheRest) {
  HWND a = make(L"a", WS_VISIBLE, 0, 30, 50, 50);
  HWND b = make(L"b", WS_VISIBLE, 100, 30, 50, 50);
  drain();
  PostMessageW(a, WM_USER, 0, 0);
  PostMessageW(b, WM_USER + 1, 0, 0);
  // Window a covers 0,30 to 50,80 and b starts at x 100, so the tap can only belong to a.
  sys().tap_down(10, 40);  // on a
  MSG msg;
  // The message for a was posted earlier, yet the filter passes over it.
  ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  EXPECT_FALSE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  // Takes the tap out ahead of the WM_USER that is still waiting for a, which the unfiltered call
  // below then finds.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, a);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  sys().tap_up(10, 40);
  drain();
  DestroyWindow(a);
  DestroyWindow(b);
}

// A class goes once its windows have gone, not before; one that is not
// registered cannot go.
TEST_F(Windows, AClassGoesOnceItsWindowsHaveGone) {
  register_class(L"Passing");
  HWND one = make(L"", 0, 0, 0, 10, 10, nullptr, 0, L"Passing");
  HWND two = make(L"", 0, 0, 0, 10, 10, nullptr, 0, L"Passing");
  EXPECT_FALSE(UnregisterClassW(L"Passing", nullptr));
  DestroyWindow(one);
  // One window of the class is still alive, and one is enough to hold it.
  EXPECT_FALSE(UnregisterClassW(L"Passing", nullptr));
  DestroyWindow(two);
  EXPECT_TRUE(UnregisterClassW(L"Passing", nullptr));
  EXPECT_FALSE(UnregisterClassW(L"Passing", nullptr));
  EXPECT_EQ(make(L"", 0, 0, 0, 10, 10, nullptr, 0, L"Passing"), nullptr);
}

// The STATIC class paints again when its text changes; a window moved is
// painted where it went, unless the move said not to.
TEST_F(Windows, ANewTextAndAMoveArePaintedAgain) {
  HWND label = make(L"old", WS_VISIBLE, 0, 30, 60, 20, nullptr, 0, L"STATIC");
  HWND moving = make(L"", WS_VISIBLE, 0, 60, 50, 50);
  // Painting everything first leaves no update area, so one found later comes from the change
  // under test and not from creation.
  drain();
  RECT r;
  ASSERT_FALSE(GetUpdateRect(label, &r, FALSE));
  SetWindowTextW(label, L"new");
  EXPECT_TRUE(GetUpdateRect(label, &r, FALSE));
  drain();
  // The zero sizes and the null window to insert after are ignored because of the two flags; only
  // the position changes.
  SetWindowPos(moving, nullptr, 100, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(GetUpdateRect(moving, &r, FALSE));
  drain();
  SetWindowPos(moving, nullptr, 120, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
  EXPECT_FALSE(GetUpdateRect(moving, &r, FALSE));
  DestroyWindow(label);
  DestroyWindow(moving);
}

// A procedure that leaves WM_GETTEXT unanswered leaves an empty text, not
// what the buffer held.
LRESULT CALLBACK NoText(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_GETTEXT) return 0;
  return DefWindowProcW(hwnd, m, w, l);
}

TEST_F(Windows, TextReadsEmptyWhenTheProcedureGivesNone) {
  register_class(L"NoText", NoText);
  HWND hwnd = make(L"hidden text", 0, 0, 0, 10, 10, nullptr, 0, L"NoText");
  // Filled beforehand, so that text left over from the buffer would be noticed.
  wchar_t buffer[8] = L"xxxxxxx";
  EXPECT_EQ(GetWindowTextW(hwnd, buffer, 8), 0);
  EXPECT_STREQ(buffer, L"");
  wchar_t untouched[4] = L"xxx";
  SetLastError(0);
  // A count of 0 leaves no room even for the terminator, so the call is refused and the buffer is
  // not written.
  EXPECT_EQ(GetWindowTextW(hwnd, untouched, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_STREQ(untouched, L"xxx");
}

// A window disabled loses the stylus it captured.
TEST_F(Windows, DisablingAWindowReleasesItsCapture) {
  HWND hwnd = make(L"c", WS_VISIBLE, 0, 30, 50, 50);
  SetCapture(hwnd);
  ASSERT_EQ(GetCapture(), hwnd);
  EnableWindow(hwnd, FALSE);
  EXPECT_EQ(GetCapture(), nullptr);
}

// The other device's windows: FindWindowW's answers from it are the handles
// SetForegroundWindow sends back to it, and only to it; once it is gone
// they are handles of nothing.
class OtherDevice : public user::RemoteWindows {
 public:
  explicit OtherDevice(uintptr_t window) : window_(reinterpret_cast<HWND>(window)) {}
  // Answers every search with the one handle given to the constructor, whatever class or title is
  // asked for.
  HWND find_window(LPCWSTR, LPCWSTR) override { return window_; }
  bool set_foreground(HWND window) override {
    raised.push_back(window);
    return true;
  }
  // The handles passed to set_foreground, in order of arrival; public so that the test can read
  // them.
  std::vector<HWND> raised;

 private:
  HWND window_;
};

TEST_F(Windows, TheOtherDevicesHandlesGoBackToItAlone) {
  // The test keeps its own pointer to each device, so that the lists can still be read after the
  // first scope has ended.
  auto first = std::make_shared<OtherDevice>(0x40000);
  auto second = std::make_shared<OtherDevice>(0x50000);
  HWND found;
  {
    user::RemoteWindowsScope scope(first);
    // The test makes no window of this class itself, so the answer has to come from the device in
    // scope.
    found = FindWindowW(L"Kestrune", nullptr);
    ASSERT_EQ(found, reinterpret_cast<HWND>(uintptr_t{0x40000}));
    EXPECT_TRUE(SetForegroundWindow(found));
    // This value will be the second device's handle, but no search has returned it yet, so the
    // first device must not be asked to raise it.
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(uintptr_t{0x50000})));  // never named
  }
  user::RemoteWindowsScope scope(second);
  EXPECT_FALSE(SetForegroundWindow(found));
  // Exactly one entry: neither the handle that was never found nor the call made after the scope
  // ended got through to the first device.
  EXPECT_EQ(first->raised, std::vector<HWND>{found});
  EXPECT_TRUE(second->raised.empty());
}

// The quit is asked for before the message is posted and still comes out after it. GetMessageW
// returns FALSE for it, which is what ends a message loop, and the exit code is in wParam.
TEST_F(Windows, QuitComesAfterPostedMessagesWithItsCode) {
  HWND hwnd = make(L"q", 0, 0, 0, 10, 10);
  PostQuitMessage(3);
  PostMessageW(hwnd, WM_USER, 0, 0);
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(Windows, BadHandlesFailCleanly) {
  HWND stale = make(L"gone", 0, 0, 0, 10, 10);
  DestroyWindow(stale);
  // No window, one already destroyed, a number that is no multiple of four, and a negative one
  // that is.
  const HWND bad[] = {nullptr, stale, reinterpret_cast<HWND>(0x1234567),
                      reinterpret_cast<HWND>(static_cast<intptr_t>(-4))};
  for (HWND h : bad) {
    RECT r;
    POINT p{};
    MSG msg;
    PAINTSTRUCT ps;
    // The call under test runs while the arguments are evaluated, so the last error read inside is
    // its own. Resetting it afterwards makes the next call set the code again.
    auto expect_invalid = [&](bool failed, const char* what) {
      EXPECT_TRUE(failed) << what;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE)) << what;
      SetLastError(0);
    };
    EXPECT_FALSE(IsWindow(h));
    expect_invalid(!GetClientRect(h, &r), "GetClientRect");
    expect_invalid(!GetWindowRect(h, &r), "GetWindowRect");
    expect_invalid(!ScreenToClient(h, &p), "ScreenToClient");
    expect_invalid(SendMessageW(h, WM_USER, 0, 0) == 0, "SendMessageW");
    expect_invalid(!DestroyWindow(h), "DestroyWindow");
    expect_invalid(SetTimer(h, 1, 100, nullptr) == 0, "SetTimer");
    expect_invalid(!KillTimer(h, 1), "KillTimer");
    expect_invalid(!ShowWindow(h, SW_SHOW), "ShowWindow");
    expect_invalid(!SetWindowPos(h, HWND_TOP, 0, 0, 1, 1, 0), "SetWindowPos");
    expect_invalid(GetWindowLongW(h, GWL_STYLE) == 0, "GetWindowLongW");
    expect_invalid(!SetWindowTextW(h, L"x"), "SetWindowTextW");
    expect_invalid(BeginPaint(h, &ps) == nullptr, "BeginPaint");
    expect_invalid(!SetForegroundWindow(h), "SetForegroundWindow");
    expect_invalid(!IsWindowVisible(h), "IsWindowVisible");
    // For these calls a null window is no bad handle: it means the thread's own queue, all
    // windows, or messages for any window.
    if (h) {
      expect_invalid(!PostMessageW(h, WM_USER, 0, 0), "PostMessageW");
      expect_invalid(!InvalidateRect(h, nullptr, TRUE), "InvalidateRect");
      // An error is -1, apart from the 0 that stands for WM_QUIT; a loop that tests only for
      // nonzero would go on after it.
      expect_invalid(GetMessageW(&msg, h, 0, 0) == -1, "GetMessageW");
      expect_invalid(!PeekMessageW(&msg, h, 0, 0, PM_REMOVE), "PeekMessageW");
    }
  }
}

// Far-off positions and sizes are held in range, so that no sum of them
// overflows (the sanitizer build checks); a negative size is empty.
TEST_F(Windows, FarOffRectanglesAreHeldInRange) {
  // Ten below the largest int, so left plus width, or a child's offset plus its parent's, would
  // overflow if added as given.
  constexpr int kFar = INT_MAX - 10;
  HWND top = make(L"far", WS_VISIBLE, kFar, kFar, kFar, kFar);
  ASSERT_NE(top, nullptr);
  HWND child = make(L"child", WS_CHILD | WS_VISIBLE, kFar, 0, 100, 100, top);
  ASSERT_NE(child, nullptr);
  RECT r{};
  ASSERT_TRUE(GetWindowRect(child, &r));
  // Holding the values in range must not squeeze the child to nothing: its 100 pixels of width may
  // shrink but not vanish.
  EXPECT_LT(r.left, r.right);
  EXPECT_TRUE(MoveWindow(top, INT_MIN, INT_MIN, INT_MAX, -5, TRUE));
  ASSERT_TRUE(GetWindowRect(top, &r));
  // The height of -5 became 0, so top and bottom meet instead of crossing.
  EXPECT_EQ(r.top, r.bottom);
  EXPECT_TRUE(SetWindowPos(child, nullptr, 0, 0, INT_MAX, INT_MAX, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_TRUE(GetClientRect(child, &r));
  // The exact limit is left open; a size asked for as INT_MAX must only stay above 1048576.
  EXPECT_GT(r.right, 1 << 20);
  // Only success is checked for the conversions, as the converted values depend on the limit; the
  // sums inside them are what is being exercised.
  POINT p{kFar, kFar};
  EXPECT_TRUE(ScreenToClient(child, &p));
  p = {INT_MIN, INT_MAX};
  EXPECT_TRUE(ClientToScreen(child, &p));
  EXPECT_TRUE(InvalidateRect(child, nullptr, TRUE));
  // Handles the messages now waiting, so that dispatching them also runs with these extreme
  // rectangles.
  drain();
}

// A plain TEST without the Device fixture, so no system is installed and each call has to report
// failure by its own convention: null, FALSE or, for GetMessageW, -1.
TEST(WindowsUninstalled, CallsFailWithoutASystem) {
  RECT r;
  MSG msg;
  EXPECT_EQ(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_FALSE(GetClientRect(reinterpret_cast<HWND>(0x10000), &r));
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), -1);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetDesktopWindow(), nullptr);
  // Has no result to check; it only has to return.
  PostQuitMessage(0);
}

}  // namespace
}  // namespace user_test
