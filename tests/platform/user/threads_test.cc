// Queues across threads: retrieval order with sent messages, cross-thread
// sends, dead threads, blocking waits and timers on the simulated clock.
#include <atomic>

#include "platform/user/fixture.h"
#include "user/control.h"

namespace user_test {
namespace {

std::atomic<HWND> g_target{nullptr};
std::atomic<HWND> g_other{nullptr};
std::atomic<LRESULT> g_result{0};

class Threads : public Device {
 protected:
  Threads() { register_class(L"Recorder"); }

  HANDLE start(LPTHREAD_START_ROUTINE routine) {
    HANDLE thread = CreateThread(nullptr, 0, routine, nullptr, 0, nullptr);
    EXPECT_TRUE(clock().settle());
    return thread;
  }
  void finish(HANDLE thread, HWND window) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(test_support::thread_ended(thread));
    CloseHandle(thread);
  }
};

DWORD WINAPI SendToTarget(LPVOID) {
  g_result = SendMessageW(g_target, WM_USER + 1, 0, 0);
  return 0;
}

LRESULT CALLBACK StopTimer(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) KillTimer(hwnd, w);
  if (m == WM_USER + 1) {
    RecordingProc(hwnd, m, w, l);
    return 11;
  }
  return RecordingProc(hwnd, m, w, l);
}

TEST_F(Threads, MessagesComeInTheDeviceOrder) {
  register_class(L"Order", StopTimer);
  // What is queued, named in the order it is queued; expected retrieval.
  struct Case {
    std::vector<std::string> queued;
    std::string expected;
  };
  const Case cases[] = {
      {{"timer", "paint", "input", "posted", "sent"}, "sent user down paint timer"},
      {{"timer", "paint"}, "paint timer"},
      {{"input", "posted"}, "user down"},
      {{"paint", "sent"}, "sent paint"},
      {{"timer", "input"}, "down timer"},
  };
  for (const Case& c : cases) {
    HWND hwnd = make(L"", WS_VISIBLE, 0, 30, 100, 100, nullptr, 0, L"Order");
    drain();
    take_log();
    HANDLE sender = nullptr;
    for (const std::string& kind : c.queued) {
      if (kind == "timer") {
        SetTimer(hwnd, 1, 10, nullptr);
        ASSERT_TRUE(clock().advance(10));
      } else if (kind == "paint") {
        InvalidateRect(hwnd, nullptr, FALSE);
      } else if (kind == "input") {
        sys().tap_down(5, 35);
      } else if (kind == "posted") {
        PostMessageW(hwnd, WM_USER, 0, 0);
      } else if (kind == "sent") {
        g_target = hwnd;
        sender = start(SendToTarget);
      }
    }
    std::string got;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const char* name = message_name(msg.message);
      got += (got.empty() ? "" : " ") + std::string(name ? name : "?");
      DispatchMessageW(&msg);
    }
    // A sent message is handled inside the first retrieval, before anything.
    std::string log = take_log();
    if (sender) {
      EXPECT_EQ(log.rfind("sent", 0), 0u) << log;
      got = "sent " + got;
      EXPECT_TRUE(test_support::thread_ended(sender));
      EXPECT_EQ(g_result, 11);
      CloseHandle(sender);
    }
    EXPECT_EQ(got, c.expected);
    sys().tap_up(5, 35);
    DestroyWindow(hwnd);
    drain();
  }
}

// Sends WM_USER + 1 to g_target with the sender's number as wParam.
DWORD WINAPI SendNumbered(LPVOID number) {
  SendMessageW(g_target, WM_USER + 1, reinterpret_cast<WPARAM>(number), 0);
  return 0;
}

LRESULT CALLBACK NoteSender(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER + 1) {
    log("from" + std::to_string(w));
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Messages sent from other threads wait in the order they came and are
// handled in that order, all inside one retrieval.
TEST_F(Threads, PendingSentMessagesAreHandledInArrivalOrder) {
  register_class(L"Noter", NoteSender);
  g_target = make(L"", 0, 0, 30, 10, 10, nullptr, 0, L"Noter");
  drain();
  take_log();
  // Each sender stands waiting for its reply before the next one starts.
  HANDLE senders[3];
  for (int i = 0; i < 3; ++i) {
    senders[i] =
        CreateThread(nullptr, 0, SendNumbered, reinterpret_cast<LPVOID>(i + 1), 0, nullptr);
    ASSERT_TRUE(clock().settle());
  }
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(take_log(), "from1 from2 from3");
  for (HANDLE sender : senders) {
    EXPECT_TRUE(test_support::thread_ended(sender));
    CloseHandle(sender);
  }
  DestroyWindow(g_target);
}

// Timers that fell due while nobody retrieved come earliest due first,
// whatever order they were set in, one tick each.
TEST_F(Threads, TimersDueTogetherComeEarliestDueFirst) {
  HWND hwnd = make(L"", 0, 0, 30, 10, 10);
  drain();
  SetTimer(hwnd, 1, 300, nullptr);
  SetTimer(hwnd, 2, 100, nullptr);
  SetTimer(hwnd, 3, 200, nullptr);
  ASSERT_TRUE(clock().advance(300));
  std::string order;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    if (msg.message == WM_TIMER) order += std::to_string(msg.wParam) + " ";
  EXPECT_EQ(order, "2 3 1 ");
  DestroyWindow(hwnd);
}

// Runs a window of its own until WM_QUIT; WM_USER sends to the other one.
LRESULT CALLBACK Ping(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_USER:  // start: ask the other thread, which asks back
      g_result = SendMessageW(g_other, WM_USER + 1, 0, 0);
      return 0;
    case WM_USER + 1:
      return SendMessageW(g_target, WM_USER + 2, 0, 0) + 1;
    case WM_USER + 2:
      return 7;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, m, w, l);
  }
}

DWORD WINAPI RunLoop(LPVOID which) {
  HWND hwnd = CreateWindowExW(0, L"Ping", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  (which ? g_other : g_target) = hwnd;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

DWORD WINAPI RunFirst(LPVOID) { return RunLoop(nullptr); }
DWORD WINAPI RunSecond(LPVOID) { return RunLoop(reinterpret_cast<LPVOID>(1)); }

TEST_F(Threads, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  register_class(L"Ping", Ping);
  g_result = 0;
  HANDLE a = start(RunFirst);
  HANDLE b = start(RunSecond);
  ASSERT_NE(g_target.load(), nullptr);
  ASSERT_NE(g_other.load(), nullptr);
  PostMessageW(g_target, WM_USER, 0, 0);
  ASSERT_TRUE(clock().settle());
  EXPECT_EQ(g_result, 8);
  // And from this thread, which is not the windows' thread, both ways.
  EXPECT_EQ(SendMessageW(g_other, WM_USER + 1, 0, 0), 8);
  finish(a, g_target);
  finish(b, g_other);
}

DWORD WINAPI CreateAndEnd(LPVOID) {
  g_target = CreateWindowExW(0, L"Recorder", L"orphan", WS_VISIBLE, 0, 30, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
  return 0;
}

TEST_F(Threads, SendingToAWindowOfAnEndedThreadReturnsZero) {
  HANDLE thread = start(CreateAndEnd);
  ASSERT_TRUE(test_support::thread_ended(thread));
  CloseHandle(thread);
  EXPECT_EQ(SendMessageW(g_target, WM_USER, 0, 0), 0);
  EXPECT_FALSE(IsWindow(g_target));
  EXPECT_EQ(FindWindowW(nullptr, L"orphan"), nullptr);
}

std::vector<DWORD> g_ticks;

LRESULT CALLBACK TickRecorder(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER && w == 1) g_ticks.push_back(GetTickCount());
  if (m == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, m, w, l);
}

DWORD WINAPI TimerLoop(LPVOID) {
  HWND hwnd =
      CreateWindowExW(0, L"Ticks", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  SetTimer(hwnd, 1, 5000, nullptr);
  g_target = hwnd;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

TEST_F(Threads, AFiveSecondTimerTicksExactlyForAnHour) {
  register_class(L"Ticks", TickRecorder);
  g_ticks.clear();
  HANDLE thread = start(TimerLoop);
  ASSERT_TRUE(clock().advance(3600 * 1000));
  ASSERT_EQ(g_ticks.size(), 720u);
  for (size_t i = 0; i < g_ticks.size(); ++i) ASSERT_EQ(g_ticks[i], (i + 1) * 5000) << i;
  finish(thread, g_target);
}

TEST_F(Threads, ALateLoopGetsOneTickNotAPile) {
  HWND hwnd = make(L"", 0, 0, 0, 10, 10);
  SetTimer(hwnd, 3, 0, nullptr);  // a period of 0 ticks every 10 ms
  ASSERT_TRUE(clock().advance(95));
  EXPECT_EQ(drain(), "timer");
  ASSERT_TRUE(clock().advance(4));
  EXPECT_EQ(drain(), "");
  ASSERT_TRUE(clock().advance(1));  // the phase is kept: due at 100
  EXPECT_EQ(drain(), "timer");
  EXPECT_TRUE(KillTimer(hwnd, 3));
  ASSERT_TRUE(clock().advance(100));
  EXPECT_EQ(drain(), "");
}

DWORD WINAPI WaitOneMessage(LPVOID) {
  HWND hwnd =
      CreateWindowExW(0, L"Recorder", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  g_target = hwnd;
  MSG msg;
  GetMessageW(&msg, nullptr, 0, 0);
  g_result = static_cast<LRESULT>(msg.message);
  return 0;
}

TEST_F(Threads, GetMessageBlocksUntilSomethingIsPosted) {
  g_result = 0;
  HANDLE thread = start(WaitOneMessage);
  ASSERT_TRUE(clock().advance(60000));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);  // still blocked
  PostMessageW(g_target, WM_USER + 5, 0, 0);
  ASSERT_TRUE(test_support::thread_ended(thread));
  EXPECT_EQ(g_result, WM_USER + 5);
  CloseHandle(thread);
}

// --- Painting across threads ------------------------------------------------

gdi::Pixel ScreenPixel(int x, int y) {
  auto surface = user::installed()->screen_surface();
  auto lock = gdi::lock_drawing();
  return surface->pixel(x, y);
}

void Fill(HWND hwnd, HDC dc, COLORREF colour) {
  RECT client;
  GetClientRect(hwnd, &client);
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &client, brush);
  DeleteObject(brush);
}

// A parent that takes a simulated second between opening its paint and
// drawing, on a thread of its own; a red fill.
LRESULT CALLBACK SlowRedProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) return 1;
  if (m == WM_DESTROY) PostQuitMessage(0);
  if (m != WM_PAINT) return DefWindowProcW(hwnd, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Sleep(1000);
  Fill(hwnd, dc, RGB(0xFF, 0, 0));
  EndPaint(hwnd, &ps);
  return 0;
}

// A child that paints itself green, and counts the erases it is sent.
std::atomic<int> g_erases{0};
LRESULT CALLBACK GreenProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ERASEBKGND) {
    ++g_erases;
    Fill(hwnd, reinterpret_cast<HDC>(w), RGB(0xFF, 0xFF, 0xFF));
    return 1;
  }
  if (m != WM_PAINT) return DefWindowProcW(hwnd, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  Fill(hwnd, dc, RGB(0, 0xFF, 0));
  EndPaint(hwnd, &ps);
  return 0;
}

DWORD WINAPI SlowParentThread(LPVOID) {
  g_other = CreateWindowExW(0, L"SlowRed", L"", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                            nullptr, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

class CrossThreadPaint : public Threads {
 protected:
  CrossThreadPaint() {
    register_class(L"SlowRed", SlowRedProc);
    register_class(L"Green", GreenProc);
    sys().set_screen(240, 320, 0);
  }
  void pump() {
    MSG msg;
    for (int guard = 0; guard < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++guard)
      DispatchMessageW(&msg);
  }
};

// The child moves while its parent, on another thread, has its paint open
// with the child left out where it stood: the parent's fill covers the
// child's new place, so the child paints again once the parent is done.
TEST_F(CrossThreadPaint, AChildMovedDuringItsParentsPaintPaintsAgain) {
  HANDLE thread = start(SlowParentThread);
  ASSERT_TRUE(clock().advance(1000));  // the parent's first paint
  HWND child = CreateWindowExW(0, L"Green", L"", WS_CHILD | WS_VISIBLE, 10, 10, 30, 30, g_other,
                               nullptr, nullptr, nullptr);
  pump();
  ASSERT_EQ(ScreenPixel(20, 20), 0x00FF00u);
  InvalidateRect(g_other, nullptr, TRUE);
  ASSERT_TRUE(clock().settle());  // the parent's paint is open, asleep
  SetWindowPos(child, nullptr, 60, 10, 30, 30, SWP_NOZORDER);
  pump();  // the child paints at its new place first
  ASSERT_EQ(ScreenPixel(70, 20), 0x00FF00u);
  // Then the parent fills, and paints once more for the place the child
  // left.
  ASSERT_TRUE(clock().advance(2000));
  pump();
  EXPECT_EQ(ScreenPixel(70, 20), 0x00FF00u) << "the parent's fill stays over the moved child";
  EXPECT_EQ(ScreenPixel(20, 20), 0xFF0000u);
  finish(thread, g_other);
}

// Damage made on another thread while the owner is inside a paint (between
// its own EndPaint and a second BeginPaint, as a subclassed control's paint
// forwarded to its class is) waits for the owner's next message: the second
// BeginPaint finds nothing to erase, and the damage gets a paint of its own.
HWND g_painted = nullptr;
DWORD WINAPI InvalidatePainted(LPVOID) {
  InvalidateRect(g_painted, nullptr, TRUE);
  return 0;
}
LRESULT CALLBACK PaintTwiceProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return GreenProc(hwnd, m, w, l);
  GreenProc(hwnd, m, w, l);
  HANDLE other = CreateThread(nullptr, 0, InvalidatePainted, nullptr, 0, nullptr);
  WaitForSingleObject(other, INFINITE);
  CloseHandle(other);
  // What a class procedure does with the forwarded paint: it erases
  // whatever is left to repaint and draws nothing.
  PAINTSTRUCT ps;
  BeginPaint(hwnd, &ps);
  EndPaint(hwnd, &ps);
  return 0;
}

TEST_F(CrossThreadPaint, DamageFromAnotherThreadWaitsForTheOwnersNextMessage) {
  register_class(L"PaintTwice", PaintTwiceProc);
  g_painted = CreateWindowExW(0, L"PaintTwice", L"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                              nullptr, nullptr);
  g_erases = 0;
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  ASSERT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  DispatchMessageW(&msg);
  EXPECT_EQ(g_erases, 1);  // the first BeginPaint's only
  EXPECT_EQ(ScreenPixel(25, 25), 0x00FF00u) << "erased after the paint";
  // The damage arrives now, and is painted whole.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
  DestroyWindow(g_painted);
}

// Damage another thread makes reaches the owner as it was asked: its
// rectangle (within the window as it is when the owner takes it) and its
// erase or not.
RECT g_damage;
BOOL g_erase;
DWORD WINAPI DamageTarget(LPVOID) {
  InvalidateRect(g_target, &g_damage, g_erase);
  return 0;
}

TEST_F(CrossThreadPaint, DamageFromAnotherThreadKeepsItsRectangleAndErase) {
  struct Case {
    RECT damage;
    BOOL erase;
    int shrink_to;  // the window's new size before the owner takes the damage; 0 for none
    RECT paint;
  };
  const Case cases[] = {{{5, 6, 20, 30}, TRUE, 0, {5, 6, 20, 30}},
                        {{5, 6, 20, 30}, FALSE, 0, {5, 6, 20, 30}},
                        {{0, 0, 50, 50}, TRUE, 20, {0, 0, 20, 20}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.erase);
    g_target = CreateWindowExW(0, L"Recorder", L"", WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                               nullptr, nullptr);
    pump();
    take_log();
    g_damage = c.damage;
    g_erase = c.erase;
    HANDLE other = CreateThread(nullptr, 0, DamageTarget, nullptr, 0, nullptr);
    ASSERT_TRUE(test_support::thread_ended(other));
    CloseHandle(other);
    if (c.shrink_to)
      SetWindowPos(g_target, nullptr, 0, 0, c.shrink_to, c.shrink_to,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    MSG msg;
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    ASSERT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    PAINTSTRUCT ps;
    ASSERT_NE(BeginPaint(g_target, &ps), nullptr);
    EXPECT_EQ(take_log(), c.erase ? "erase" : "");
    EXPECT_TRUE(EqualRect(&ps.rcPaint, &c.paint)) << ps.rcPaint.left << "," << ps.rcPaint.top << ","
                                                  << ps.rcPaint.right << "," << ps.rcPaint.bottom;
    EndPaint(g_target, &ps);
    DestroyWindow(g_target);
    pump();
  }
}

// A thread that ends with messages sent to its windows still waiting
// answers each 0: the senders go on. Its windows are gone, and its senders
// answered, by the time anyone sees it ended.
DWORD WINAPI MakeAWindowAndEndLater(LPVOID) {
  g_other =
      CreateWindowExW(0, L"Recorder", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Sleep(1000);  // ends without retrieving anything
  return 0;
}
DWORD WINAPI SendToOther(LPVOID) {
  g_result = SendMessageW(g_other, WM_USER + 1, 0, 0);
  return 0;
}

TEST_F(Threads, AThreadThatEndsAnswersWhatWasSentToItsWindows) {
  g_result = 99;
  HANDLE owner = start(MakeAWindowAndEndLater);
  HANDLE sender = start(SendToOther);
  EXPECT_EQ(WaitForSingleObject(sender, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // waiting
  // Another thread's window takes no timer from this one.
  SetLastError(0);
  EXPECT_EQ(SetTimer(g_other, 1, 100, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(clock().advance(1000));
  EXPECT_TRUE(test_support::thread_ended(owner));
  EXPECT_FALSE(IsWindow(g_other));
  EXPECT_TRUE(test_support::thread_ended(sender));
  EXPECT_EQ(g_result, 0);
  CloseHandle(owner);
  CloseHandle(sender);
}

// A press followed on a device thread: held once the stylus stayed down,
// within the slop, for the whole time (and not a moment sooner), released
// as soon as it lifts or wanders off.
std::atomic<int> g_hold{-1};
DWORD WINAPI FollowAHold(LPVOID) {
  // As the shell does: a window of its own, followed from its press on.
  HWND hwnd = CreateWindowExW(0, L"Recorder", L"", WS_VISIBLE, 0, 30, 100, 100, nullptr, nullptr,
                              nullptr, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0 && msg.message != WM_LBUTTONDOWN)
    DispatchMessageW(&msg);
  g_hold = static_cast<int>(user::follow_hold(POINT{50, 60}, 5, 500));
  DestroyWindow(hwnd);
  return 0;
}

TEST_F(Threads, AHoldIsHeldOnceTheStylusStayedDownItsWholeTime) {
  struct Case {
    const char* what;
    int move_x;  // where the stylus goes at 100 ms
    int lift_at;  // ms, or 0 to stay down
    user::Hold want;
  };
  const Case cases[] = {
      {"stays down", 50, 0, user::Hold::held},
      {"within the slop", 55, 0, user::Hold::held},
      {"wanders off", 56, 0, user::Hold::released},
      {"lifted", 50, 200, user::Hold::released},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_hold = -1;
    HANDLE follower = start(FollowAHold);
    sys().tap_down(50, 60);
    ASSERT_TRUE(clock().advance(100, std::chrono::seconds(2)));
    sys().tap_move(c.move_x, 60);
    if (c.lift_at) {
      ASSERT_TRUE(clock().advance(c.lift_at - 100, std::chrono::seconds(2)));
      sys().tap_up(c.move_x, 60);
    }
    ASSERT_TRUE(clock().settle(std::chrono::seconds(2)));
    const bool early = c.want == user::Hold::released;
    if (!early) {
      ASSERT_TRUE(clock().advance(399, std::chrono::seconds(2)));
      EXPECT_EQ(g_hold, -1) << "held before its time";
      ASSERT_TRUE(clock().advance(1, std::chrono::seconds(2)));
    }
    EXPECT_TRUE(test_support::thread_ended(follower));
    EXPECT_EQ(g_hold, static_cast<int>(c.want));
    CloseHandle(follower);
    if (!c.lift_at) sys().tap_up(c.move_x, 60);
  }
}

// Another thread's window text is read as it stands, cut to the buffer
// with room for the terminator; a buffer of no room is refused untouched.
DWORD WINAPI MakeAWindowAndWait(LPVOID) {
  g_other = CreateWindowExW(0, L"Recorder", L"hello", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr);
  MSG msg;
  while (IsWindow(g_other) && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

TEST_F(Threads, AnotherThreadsWindowTextIsCutToTheBuffer) {
  HANDLE owner = start(MakeAWindowAndWait);
  struct Case {
    int room;
    int length;
    const wchar_t* text;
  };
  for (const Case& c :
       {Case{3, 2, L"he"}, Case{1, 0, L""}, Case{6, 5, L"hello"}, Case{0, 0, L"xxxxxxx"}}) {
    SCOPED_TRACE(c.room);
    wchar_t buffer[8] = L"xxxxxxx";
    SetLastError(0);
    EXPECT_EQ(GetWindowTextW(g_other, buffer, c.room), c.length);
    EXPECT_STREQ(buffer, c.text);
    EXPECT_EQ(GetLastError(), c.room ? 0u : static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_EQ(GetWindowTextLengthW(g_other), 5);
  finish(owner, g_other);
}

}  // namespace
}  // namespace user_test
