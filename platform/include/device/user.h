// Device window system: window classes, windows, message queues, timers,
// painting, focus and input.
//
// Threads: every thread that calls into the window system has its own
// message queue. A window belongs to the thread that created it; only that
// thread runs its window procedure, retrieves its messages and destroys it.
// Other threads may post or send to it, and read its state.
//
// Retrieval order of GetMessageW / PeekMessageW on one thread: messages sent
// from other threads (handled inside the call, never returned), then posted
// messages, then input (stylus and keys), then WM_QUIT, then WM_PAINT (only
// while a window of the thread has a non-empty update region), then WM_TIMER.
// Every wait goes through the device clock.
//
// Built-in class "STATIC": fills its client area white on WM_ERASEBKGND and
// draws its window text (SS_LEFT, SS_CENTER, SS_RIGHT; the WM_SETFONT font)
// on WM_PAINT; a text change repaints it.
//
// Painting: each window keeps an update region (a list of client rectangles;
// rcPaint is their bounds). Windows draw straight onto the screen, never
// over their own visible children (which draw themselves); windows above
// what a window drew over are repainted in z-order, so overlapping windows
// come out right.
//
// Failures: a null, destroyed or never-issued window handle fails with
// ERROR_INVALID_WINDOW_HANDLE (the call returns FALSE, 0 or null as stated);
// a call made while no window system is installed fails the same way.
// Window handles are multiples of 4 and never reused within a run.
#pragma once

#include "device/gdi.h"
#include "device/types.h"

#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406L
#endif
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CLASS_DOES_NOT_EXIST 1411L
#define ERROR_INVALID_INDEX 1413L
#define ERROR_NOT_ENOUGH_QUOTA 1816L

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

// Window messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETTINGCHANGE 0x001A
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_CAPTURECHANGED 0x0215
#define WM_USER 0x0400

// WM_ACTIVATE wParam (low word).
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2

// Stylus state in the wParam of stylus messages.
#define MK_LBUTTON 0x0001

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L  // a border and a title (the shell shows titles)
#define WS_BORDER 0x00800000L  // a one-pixel frame around the client area
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

// Extended window styles.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_STATICEDGE 0x00020000L  // a one-pixel sunken frame around the client area

// Class styles (kept and reported; they change nothing else yet).
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008

// STATIC window styles: text alignment.
#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L

#define CW_USEDEFAULT ((int)0x80000000)

// ShowWindow commands.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8

// SetWindowPos.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOOWNERZORDER 0x0200

// GetWindow.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// GetWindowLongW / SetWindowLongW indexes. Indexes 0 and up address the
// window's extra bytes (cbWndExtra), one pointer-wide value at a time.
#define GWL_WNDPROC (-4)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)

// PeekMessageW.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Virtual keys. Digits and letters are their upper-case character codes.
#define VK_LBUTTON 0x01
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_F1 0x70

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
// Signed stylus coordinates from an lParam.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;  // used by DefWindowProcW's WM_ERASEBKGND; may be null
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;

typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // device tick count when the message was queued
  POINT pt;  // stylus position on the screen when it was queued
} MSG, *LPMSG;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // the background still needs erasing (WM_ERASEBKGND returned 0)
  RECT rcPaint;  // bounds of the update region, client coordinates
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

// ---- Classes ----------------------------------------------------------

// Registers a class; names compare without regard to case. Returns a
// non-zero atom, or 0 with ERROR_INVALID_PARAMETER (null class, name or
// procedure, negative extra sizes) or ERROR_CLASS_ALREADY_EXISTS.
ATOM WINAPI RegisterClassW(const WNDCLASSW* windowClass);
// Removes a class that no window uses; FALSE with ERROR_CLASS_DOES_NOT_EXIST.
BOOL WINAPI UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// ---- Windows ----------------------------------------------------------

// Creates a window owned by the calling thread. WM_NCCREATE and WM_CREATE
// (lParam: the CREATESTRUCTW) are sent inside the call; WM_CREATE returning
// -1 (or WM_NCCREATE returning 0) destroys the window again and the call
// returns null. A top-level window with CW_USEDEFAULT x/width gets the
// screen's work area. A WS_CHILD window needs a parent (ERROR_TLW_WITH_WSCHILD);
// for it `menu` is its control id (GWL_ID). A non-child `parent` becomes the
// owner. Unknown class: ERROR_CANNOT_FIND_WND_CLASS.
HWND WINAPI CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param);
#define CreateWindowW(c, n, s, x, y, w, h, p, m, i, a) \
  CreateWindowExW(0, c, n, s, x, y, w, h, p, m, i, a)

// Destroys a window of the calling thread (ERROR_ACCESS_DENIED for another
// thread's): windows it owns go first; then the window gets WM_DESTROY, its
// children are destroyed (each completely), and it gets WM_NCDESTROY. Its
// timers and update region go with it; the handle is invalid afterwards.
BOOL WINAPI DestroyWindow(HWND window);
BOOL WINAPI IsWindow(HWND window);

// Default handling: WM_CLOSE destroys the window, WM_ERASEBKGND fills the
// client with the class brush (returns 1 when it did), WM_PAINT validates,
// WM_SETTEXT / WM_GETTEXT / WM_GETTEXTLENGTH work on the window text,
// WM_NCCREATE returns TRUE; everything else returns 0.
LRESULT WINAPI DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Calls `procedure` (a value from GWL_WNDPROC) with the message.
LRESULT WINAPI CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam,
                               LPARAM lParam);

// Window text. SetWindowTextW sends WM_SETTEXT; GetWindowTextW copies at most
// maxCount - 1 characters plus a terminator and returns the count copied.
BOOL WINAPI SetWindowTextW(HWND window, LPCWSTR text);
int WINAPI GetWindowTextW(HWND window, LPWSTR buffer, int maxCount);
int WINAPI GetWindowTextLengthW(HWND window);

// Enabling sends WM_ENABLE on a change; returns TRUE when the window was
// disabled before. A disabled window gets no stylus or key input.
BOOL WINAPI EnableWindow(HWND window, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND window);

// Window data. Values are pointer-wide so that procedures and pointers fit.
// GWL_WNDPROC: setting returns the previous procedure. Bad index:
// ERROR_INVALID_INDEX and 0.
LONG_PTR WINAPI GetWindowLongW(HWND window, int index);
LONG_PTR WINAPI SetWindowLongW(HWND window, int index, LONG_PTR value);

// ---- Messages ---------------------------------------------------------

// Waits for the next message of the calling thread (filters: a window and
// its children, and a message range; 0/0 takes every message). Returns 0 for
// WM_QUIT, -1 with ERROR_INVALID_WINDOW_HANDLE for a bad window filter, else
// nonzero. Messages sent from other threads are handled while it waits.
BOOL WINAPI GetMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax);
// As GetMessageW without waiting; TRUE when a message was stored.
BOOL WINAPI PeekMessageW(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// Posts WM_CHAR after a WM_KEYDOWN of a key that types a character.
BOOL WINAPI TranslateMessage(const MSG* msg);
// Calls the procedure of msg->hwnd (a window of the calling thread); returns
// its result. WM_PAINT left unvalidated is not offered again until the window
// is invalidated anew, so a procedure that never validates cannot spin.
LRESULT WINAPI DispatchMessageW(const MSG* msg);

// Queues a message for the window's thread (null window: the calling
// thread). FALSE with ERROR_INVALID_WINDOW_HANDLE, or ERROR_NOT_ENOUGH_QUOTA
// once a queue holds 10000 posted messages.
BOOL WINAPI PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a window-less message for a thread; FALSE when it has no queue.
BOOL WINAPI PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Calls the window procedure and returns its result. For another thread's
// window it waits until that thread has handled the message, handling
// messages sent to the calling thread meanwhile; it returns 0 when the
// window is (or becomes) destroyed or its thread has ended.
LRESULT WINAPI SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Makes the calling thread's next retrieval, once nothing is posted, WM_QUIT
// with wParam `exitCode`.
void WINAPI PostQuitMessage(int exitCode);

// ---- Timers -----------------------------------------------------------

// Arms (or re-arms) timer `id` of the window: WM_TIMER with wParam id every
// `elapse` ms of device time (below 10 ms counts as 10). At most one WM_TIMER
// per timer is ever pending. Returns id (non-zero), or 0 on a bad window
// (ERROR_INVALID_WINDOW_HANDLE) or a window of another thread
// (ERROR_ACCESS_DENIED). A non-null `callback` is called by
// DispatchMessageW instead of the window procedure.
UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC callback);
BOOL WINAPI KillTimer(HWND window, UINT_PTR id);

// ---- Geometry, z-order, visibility ------------------------------------

// Client rectangle (origin 0,0) and window rectangle (screen coordinates).
BOOL WINAPI GetClientRect(HWND window, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND window, LPRECT rect);
BOOL WINAPI ScreenToClient(HWND window, LPPOINT point);
BOOL WINAPI ClientToScreen(HWND window, LPPOINT point);
// Moves, sizes, reorders, shows or hides. Positions are in the parent's
// client coordinates (screen for top-level windows). HWND_TOPMOST marks the
// window topmost and raises it; HWND_NOTOPMOST clears the mark. Sends WM_MOVE /
// WM_SIZE on a change and activates the window unless SWP_NOACTIVATE.
BOOL WINAPI SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
// Returns TRUE when the window was visible before.
BOOL WINAPI ShowWindow(HWND window, int command);
// TRUE only when the window and all its ancestors have WS_VISIBLE.
BOOL WINAPI IsWindowVisible(HWND window);
BOOL WINAPI IsChild(HWND parent, HWND window);
// The window list: GW_CHILD is the topmost child; siblings run top to bottom.
HWND WINAPI GetWindow(HWND window, UINT command);
// The device's desktop window: its children are the top-level windows.
HWND WINAPI GetDesktopWindow(void);
// The parent of a child window, the owner of a top-level one, else null.
HWND WINAPI GetParent(HWND window);
// A top-level window by class and/or title (null matches any), top first.
HWND WINAPI FindWindowW(LPCWSTR className, LPCWSTR windowName);

// ---- Activation, focus, capture ---------------------------------------

// Brings the top-level window (and the windows it owns) to the top and
// activates it. A handle with its lowest bit set names the same window.
BOOL WINAPI SetForegroundWindow(HWND window);
HWND WINAPI GetForegroundWindow(void);
// The calling thread's active top-level window (the one WM_ACTIVATE last
// went to with WA_ACTIVE), or null.
HWND WINAPI GetActiveWindow(void);
// Keyboard focus within the calling thread (WM_KILLFOCUS, WM_SETFOCUS);
// returns the previous focus window. Null removes the focus.
HWND WINAPI SetFocus(HWND window);
HWND WINAPI GetFocus(void);
// All stylus input goes to `window` until ReleaseCapture; returns the
// previous capture window.
HWND WINAPI SetCapture(HWND window);
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);
// High bit set while the key is down (VK_SHIFT, VK_CONTROL, VK_LBUTTON...)
// as of the last input message the calling thread took off its queue, so a
// key handler sees the keys as they were when its key was pressed.
SHORT WINAPI GetKeyState(int virtualKey);

// ---- Painting ---------------------------------------------------------

// Adds a client rectangle (null: the whole client) to the update region;
// `erase` asks for WM_ERASEBKGND at the next BeginPaint.
BOOL WINAPI InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// Removes a rectangle (null: everything) from the update region.
BOOL WINAPI ValidateRect(HWND window, const RECT* rect);
// Bounds of the update region (empty when none) into *rect if not null;
// TRUE when the region is not empty.
BOOL WINAPI GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when the window has an update region.
BOOL WINAPI UpdateWindow(HWND window);
// Starts painting: a DC clipped to the update region's bounds within the
// window's visible area, WM_ERASEBKGND first when erasing was asked, and
// the update region validated. Null on failure.
HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint);
// A DC for the whole client area (null window: the screen); release it.
HDC WINAPI GetDC(HWND window);
int WINAPI ReleaseDC(HWND window, HDC dc);
