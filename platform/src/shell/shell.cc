// The shell thread and its windows: root, colour answer, taskbar, desktop.
#include "shell/shell.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "device/kernel.h"
#include "user/control.h"

namespace shell {
namespace {

// Atomic because the C calls and window procedures read it from whatever thread they run on.
std::atomic<Shell*> g_installed{nullptr};

// Private messages of the root window.
constexpr UINT kSetColour = WM_USER + 1;  // wParam the colour

constexpr UINT_PTR kClockTimer = 1;
constexpr COLORREF kDesktopColour = RGB(0xE8, 0xE8, 0xE8);

HFONT clock_font() {
  LOGFONTW lf{};
  lf.lfHeight = -12 * scale();
  lf.lfWeight = FW_BOLD;
  const wchar_t face[] = L"Tahoma";
  std::copy(std::begin(face), std::end(face), lf.lfFaceName);
  return CreateFontIndirectW(&lf);
}

// Milliseconds to the next whole minute of local time.
UINT to_next_minute() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The result runs from 1 to 60000 and is never 0: 12.345 seconds past the minute gives 47655,
  // and exactly on the minute gives a full 60000.
  return 60000u - (now.wSecond * 1000u + now.wMilliseconds);
}

void paint_taskbar(HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT rc;
  GetClientRect(hwnd, &rc);
  Shell* shell = installed();
  HBRUSH back = CreateSolidBrush(shell ? shell->taskbar_colour() : kDefaultTaskbarColour);
  FillRect(dc, &rc, back);
  DeleteObject(back);
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t text[16];
  // The hour has no leading zero but the minute has two digits, as in 9:05.
  const int length = std::swprintf(text, 16, L"%d:%02d", now.wHour, now.wMinute);
  HFONT font = clock_font();
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT clock = rc;
  clock.right -= 4 * scale();
  DrawTextW(dc, text, length, &clock, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  SelectObject(dc, old_font);
  DeleteObject(font);
  EndPaint(hwnd, &ps);
}

LRESULT CALLBACK TaskbarProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the paint fills the whole bar
    case WM_PAINT:
      paint_taskbar(hwnd);
      return 0;
    case WM_TIMER:
      // Each minute: the clock.
      InvalidateRect(hwnd, nullptr, FALSE);
      // Setting the same timer ID replaces the timer. Working the delay out afresh each time keeps
      // the ticks on the minute, where a fixed period would drift or miss a clock change.
      SetTimer(hwnd, kClockTimer, to_next_minute(), nullptr);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Answers the colour query. An unknown index or no installed shell gives 0, which a caller cannot
// tell from black.
LRESULT CALLBACK ColoursProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kColourQuery) {
    Shell* shell = installed();
    if (wparam == kTaskbarColourIndex && shell)
      return static_cast<LRESULT>(shell->taskbar_colour());
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK RootProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Handling the change as a message brings it onto the shell's thread, whichever thread asked for
  // it.
  if (message == kSetColour) {
    if (Shell* shell = installed()) shell->apply_colour(static_cast<COLORREF>(wparam));
    return 0;
  }
  if (message == kColourQuery) return ColoursProc(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK DesktopProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_ERASEBKGND) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    HBRUSH brush = CreateSolidBrush(kDesktopColour);
    // For WM_ERASEBKGND, wParam is the device context to erase in.
    FillRect(reinterpret_cast<HDC>(wparam), &rc, brush);
    DeleteObject(brush);
    return 1;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

void register_class(const wchar_t* name, WNDPROC proc, HBRUSH background) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.hbrBackground = background;
  RegisterClassW(&wc);
}

}  // namespace

Shell* installed() { return g_installed.load(); }

int scale() {
  RECT screen{0, 0, 240, 320};
  GetWindowRect(GetDesktopWindow(), &screen);
  // Only the width decides, so a screen 480 wide counts as 2 whatever its height.
  return screen.right - screen.left >= 480 ? 2 : 1;
}

Shell::Shell(COLORREF taskbar_colour) : colour_(taskbar_colour) {
  // Installed before the thread starts, so the window procedures can already find the shell while
  // its windows are being created. The earlier one is kept for the destructor to put back.
  previous_ = g_installed.exchange(this);
  thread_ = CreateThread(nullptr, 0, &Shell::run, this, 0, &thread_id_);
  // Without a thread the object stays installed but has no windows; waiting would never end, since
  // nobody would set ready_.
  if (!thread_) return;
  kernel::Clock& clock = kernel::clock();
  kernel::Clock::Lock lock(clock.mutex());
  // The condition is tested under the kernel lock, the same one run holds to set ready_, so a wake
  // between the test and the wait cannot be lost.
  clock.wait(lock, ready_waiters_, kernel::kNever, [&] { return ready_; });
}

Shell::~Shell() {
  if (thread_) {
    // WM_QUIT makes GetMessageW return 0 and ends the loop in run. The wait that follows keeps the
    // members alive until the thread has finished with them.
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  // Puts back the shell found at construction, so nested shells must end in reverse order.
  g_installed = previous_;
}

DWORD WINAPI Shell::run(LPVOID self) {
  auto* shell = static_cast<Shell*>(self);
  // The windows are made on this thread because a window's messages go to the thread that created
  // it, and the loop below serves them.
  shell->create_windows();
  {
    kernel::Clock& clock = kernel::clock();
    kernel::Clock::Lock lock(clock.mutex());
    shell->ready_ = true;
    clock.wake(lock, shell->ready_waiters_);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // The colour window is not listed: as a child of the root it is destroyed with it.
  for (HWND w : {shell->root_, shell->taskbar_, shell->desktop_})
    if (IsWindow(w)) DestroyWindow(w);
  return 0;
}

void Shell::create_windows() {
  register_class(kDesktopClass, DesktopProc, nullptr);
  register_class(kTaskbarClass, TaskbarProc, nullptr);
  register_class(kRootClass, RootProc, nullptr);
  register_class(kColoursClass, ColoursProc, nullptr);
  RECT screen{0, 0, 240, 320};
  GetWindowRect(GetDesktopWindow(), &screen);
  int taskbar_height = 26;
  // The taskbar fills the strip above the work area; 26 serves only when no work area is
  // available.
  if (RECT work; user::get_work_area(&work)) taskbar_height = work.top;
  const int width = screen.right - screen.left;
  desktop_ = CreateWindowExW(0, kDesktopClass, L"Desktop", WS_POPUP | WS_VISIBLE, 0, 0, width,
                             screen.bottom - screen.top, nullptr, nullptr, nullptr, nullptr);
  SetWindowPos(desktop_, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  taskbar_ = CreateWindowExW(WS_EX_TOPMOST, kTaskbarClass, L"", WS_POPUP | WS_VISIBLE, 0, 0, width,
                             taskbar_height, nullptr, nullptr, nullptr, nullptr);
  // The first tick falls on the next whole minute, and TaskbarProc sets each later one.
  SetTimer(taskbar_, kClockTimer, to_next_minute(), nullptr);
  // Pinned first among the desktop's children: topmost boxes and menus
  // opened later stay below it, so the colour query always finds it.
  root_ = CreateWindowExW(WS_EX_TOPMOST, kRootClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                          nullptr, nullptr);
  user::pin_first(root_);
  colours_ = CreateWindowExW(0, kColoursClass, L"", WS_CHILD, 0, 0, 0, 0, root_, nullptr, nullptr,
                             nullptr);
}

void Shell::apply_colour(COLORREF colour) {
  // Stored before the repaint is requested, so the paint uses the new colour.
  colour_ = colour;
  InvalidateRect(taskbar_, nullptr, FALSE);
  // Posted, not sent: a program busy in a long handler must not hold the
  // shell (and the console) up.
  std::vector<HWND> others;
  // Lists the other top-level windows first and posts afterwards, so the walk is over before any
  // program reacts. Hidden windows are included.
  for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w != root_ && w != taskbar_ && w != desktop_) others.push_back(w);
  for (HWND w : others) PostMessageW(w, WM_SETTINGCHANGE, 0, 0);
}

void Shell::set_taskbar_colour(COLORREF colour) {
  // SendMessageW returns only after RootProc has run apply_colour, which gives the caller its
  // guarantee that the change is made.
  SendMessageW(root_, kSetColour, static_cast<WPARAM>(colour), 0);
}

bool Shell::post_taskbar_colour(COLORREF colour) {
  return PostMessageW(root_, kSetColour, static_cast<WPARAM>(colour), 0) != FALSE;
}

void Shell::hold(int x, int y) {
  {
    std::lock_guard<std::mutex> guard(hold_mutex_);
    // Marked before the tap, because the program may ask about the gesture as soon as the press
    // arrives. A newer hold replaces an unused one.
    hold_ = Hold{POINT{x, y}, kernel::clock().now()};
  }
  user::tap(x, y);
}

bool Shell::take_hold(POINT screen) {
  const kernel::DeviceTime now = kernel::clock().now();
  std::lock_guard<std::mutex> guard(hold_mutex_);
  if (!hold_) return false;
  const Hold h = *hold_;
  // Cleared whether or not it matches, so an old or distant mark cannot answer a later press.
  hold_.reset();
  constexpr kernel::DeviceTime kFreshMs = 1000;
  // The distance is checked on each axis separately: a hold at (100, 100) accepts (105, 95) but
  // not (106, 100). An age of exactly 1000 still counts.
  return now - h.when <= kFreshMs && std::abs(h.at.x - screen.x) <= kHoldSlop &&
         std::abs(h.at.y - screen.y) <= kHoldSlop;
}

}  // namespace shell
