// Message boxes: a small window laid out in pixels (caption bar, icon,
// wrapped text, a row of buttons), run by the dialog machinery.
#include <algorithm>
#include <memory>
#include <vector>

#include "controls/controls.h"
#include "device/kernel.h"
#include "dialogs/dialog.h"
#include "user/control.h"

namespace dialogs {
namespace {

struct BoxButton {
  int id;
  const wchar_t* text;
};

// What the box's procedure needs to know.
struct BoxDescription {
  // From left to right; the first is the default button and gets the focus.
  std::vector<BoxButton> buttons;
  // In pixels. Set before the window is created, because painting relies on it.
  int caption_height = 0;
};

// An empty list means a kind that is not supported, which MessageBoxW turns into an invalid
// parameter error.
std::vector<BoxButton> buttons_for(UINT kind) {
  switch (kind) {
    case MB_OK:
      return {{IDOK, L"OK"}};
    case MB_OKCANCEL:
      return {{IDOK, L"OK"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNOCANCEL:
      return {{IDYES, L"Yes"}, {IDNO, L"No"}, {IDCANCEL, L"Cancel"}};
    case MB_YESNO:
      return {{IDYES, L"Yes"}, {IDNO, L"No"}};
    default:
      return {};
  }
}

// The caption bar is drawn inside the client area, above the child controls, so the layout in
// MessageBoxW leaves room for it at the top.
void paint_caption(HWND hwnd, const BoxDescription& box) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!dc) return;
  RECT client;
  GetClientRect(hwnd, &client);
  RECT bar{0, 0, client.right, box.caption_height};
  FillRect(dc, &bar, static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH)));
  const int length = GetWindowTextLengthW(hwnd);
  // One more than the length, for the terminator that GetWindowTextW writes.
  std::wstring caption(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(hwnd, caption.data(), length + 1);
  HGDIOBJ previous =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xFF, 0xFF, 0xFF));
  RECT text = bar;
  InflateRect(&text, -4, 0);
  DrawTextW(dc, caption.c_str(), length, &text, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  // The font belongs to the box, so the DC gets its old one back before it is released.
  if (previous) SelectObject(dc, previous);
  EndPaint(hwnd, &ps);
}

INT_PTR CALLBACK MessageBoxProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM) {
  DialogState* state = state_of(hwnd);
  // No state yet, or none any more: the context must not be touched.
  if (!state) return FALSE;
  const auto& box = *static_cast<const BoxDescription*>(state->context);
  switch (message) {
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      // Only the box's own buttons end it. Escape arrives as IDCANCEL, so a Yes/No box, which has
      // no such button, ignores it.
      for (const BoxButton& b : box.buttons) {
        if (b.id == id) {
          EndDialog(hwnd, id);
          return TRUE;
        }
      }
      // Escape and closing mean OK in a box with nothing else to say.
      if (id == IDCANCEL && box.buttons.size() == 1) {
        EndDialog(hwnd, IDOK);
        return TRUE;
      }
      return FALSE;
    }
    case WM_PAINT:
      paint_caption(hwnd, box);
      return TRUE;
    default:
      return FALSE;
  }
}

struct Measured {
  int width = 0, height = 0;
};

// Lays the text out on a memory DC with DT_CALCRECT, which computes the rectangle without drawing,
// so it works before any window exists.
Measured measure(HFONT font, const std::wstring& text, int max_width, UINT format) {
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return {};
  HGDIOBJ previous = SelectObject(dc, font);
  RECT r{0, 0, max_width, 0};
  if (!text.empty())
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format | DT_CALCRECT);
  // Empty text still takes the height of one line, read from the font.
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  if (previous) SelectObject(dc, previous);
  DeleteDC(dc);
  return {static_cast<int>(r.right - r.left),
          text.empty() ? static_cast<int>(metrics.tmHeight) : static_cast<int>(r.bottom - r.top)};
}

// Same order of teardown as RunningDialog. It is declared before the DialogState in MessageBoxW,
// so the state has already gone when this runs and has to be detached before the window is
// destroyed.
struct BoxResources {
  HWND hwnd = nullptr;
  HFONT font = nullptr;
  std::unique_ptr<OwnerDisabled> owner;
  ~BoxResources() {
    // Whatever failed is what the caller hears of, not the cleaning up.
    const DWORD error = GetLastError();
    if (hwnd) attach_state(hwnd, nullptr);
    owner.reset();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    // Holds only a font created for this box; the stock fallback is never stored here.
    if (font) DeleteObject(font);
    SetLastError(error);
  }
};

}  // namespace
}  // namespace dialogs

// Measures everything first, works out the window size from the contents, then creates the window
// and its controls and runs the modal loop. Returns the id of the chosen button, or 0 on failure.
int WINAPI MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  using namespace dialogs;
  BoxDescription box;
  box.buttons = buttons_for(type & MB_TYPEMASK);
  const UINT icon_kind = type & MB_ICONMASK;
  // The icon is asked for at 96 only to see whether the kind is known, before anything is created;
  // the one shown is fetched later for the real resolution.
  if (box.buttons.empty() || (icon_kind != 0 && !controls::system_icon(icon_kind, 96))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  RECT work;
  if (!user::get_work_area(&work) || !register_classes()) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  HWND top_owner = top_level_of(owner);
  const std::wstring message = text ? text : L"";
  const std::wstring title = caption ? caption : L"Error";

  // Sizes follow the screen: the figures are for 96 dots per inch.
  const int dpi = controls::screen_dpi();
  // Never less than one pixel, so margins and gaps do not vanish. At 144 dots per inch px(8) is
  // 12.
  auto px = [&](int at96) { return std::max(1, at96 * dpi / 96); };
  BoxResources held;
  LOGFONTW lf{};
  // A negative height asks for the character height, without the internal leading.
  lf.lfHeight = -px(12);
  lf.lfWeight = FW_NORMAL;
  held.font = CreateFontIndirectW(&lf);
  HFONT font = held.font ? held.font : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));

  const int margin = px(8), gap = px(6);
  HICON icon = icon_kind ? controls::system_icon(icon_kind, dpi) : nullptr;
  const int icon_size = icon ? controls::icon_pixels(icon)->width : 0;
  // A capital and a descender; the height serves for the caption and the buttons.
  const Measured line = measure(font, L"Ag", 1000, DT_SINGLELINE);
  box.caption_height = line.height + px(4);
  // All buttons share one width: that of the widest label plus padding, but at least this.
  int button_width = px(56);
  for (const BoxButton& b : box.buttons)
    button_width =
        std::max(button_width, measure(font, b.text, 1000, DT_SINGLELINE).width + px(16));
  const int button_height = line.height + px(10);
  const int buttons = static_cast<int>(box.buttons.size());
  // Three buttons 56 wide with gaps of 6 take 3 * 56 + 2 * 6 = 180 pixels.
  const int row_width = buttons * button_width + (buttons - 1) * gap;
  const int work_width = work.right - work.left, work_height = work.bottom - work.top;
  const int max_width = work_width - 2 * px(4);
  const int beside = icon ? icon_size + gap : 0;
  const UINT text_format = DT_WORDBREAK | DT_NOPREFIX;
  // The text wraps in what remains after frame, margins and icon. On a 240-pixel screen at 96 dots
  // per inch that is 232 - 2 - 16 = 214 pixels without an icon, and 176 beside one of 32 pixels.
  const Measured body =
      measure(font, message, std::max(1, max_width - 2 - 2 * margin - beside), text_format);
  const int client_width =
      std::min(max_width - 2, std::max(row_width, beside + body.width) + 2 * margin);
  // The taller of text and icon sets the height.
  const int body_height = std::max(body.height, icon_size);
  const int client_height =
      box.caption_height + margin + body_height + margin + button_height + margin;
  const int width = client_width + 2, height = client_height + 2;  // a one-pixel frame
  const int x = work.left + (work_width - width) / 2;
  // A box taller than the work area starts at its top edge, which keeps the caption in view.
  const int y = std::max<int>(work.top, work.top + (work_height - height) / 2);

  DialogState state;
  state.proc = MessageBoxProc;
  state.font = font;
  // The description is a local of this function, which does not return until the loop has ended.
  state.context = &box;
  const DWORD ex_style = (type & MB_TOPMOST) ? WS_EX_TOPMOST : 0;
  HWND hwnd = CreateWindowExW(ex_style, kMessageBoxClass, title.c_str(), WS_POPUP | WS_CAPTION, x,
                              y, width, height, top_owner, nullptr, nullptr, nullptr);
  if (!hwnd) return 0;
  held.hwnd = hwnd;
  attach_state(hwnd, &state);
  // Disabled only once the box exists, so a failed creation leaves the owner as it was.
  held.owner = std::make_unique<OwnerDisabled>(top_owner);
  state.owner = held.owner.get();

  const int body_top = box.caption_height + margin;
  auto make = [&](const wchar_t* cls, const wchar_t* label, DWORD style, int cx, int cy, int cw,
                  int ch, int id) {
    // Children are created visible but do not show until the box itself does. Icon and text pass
    // -1 as id, which matches no button.
    HWND c = CreateWindowExW(0, cls, label, WS_CHILD | WS_VISIBLE | style, cx, cy, cw, ch, hwnd,
                             reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    if (c) SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return c;
  };
  if (icon) {
    HWND picture = make(L"STATIC", L"", SS_ICON, margin, body_top, icon_size, icon_size, -1);
    if (!picture) return 0;
    SendMessageW(picture, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  }
  // Centres the text against a taller icon: 16 pixels of text beside a 32-pixel icon start 8
  // pixels lower.
  const int text_top = body_top + (body_height - body.height) / 2;
  if (!make(L"STATIC", message.c_str(), SS_LEFT | SS_NOPREFIX, margin + beside, text_top,
            client_width - 2 * margin - beside, body.height, -1))
    return 0;
  const int row_top = client_height - margin - button_height;
  int button_x = (client_width - row_width) / 2;
  HWND first = nullptr;
  for (const BoxButton& b : box.buttons) {
    // The default style is what press_default looks for when Enter is pressed and no push button
    // has the focus.
    const DWORD style = WS_TABSTOP | (first ? BS_PUSHBUTTON : BS_DEFPUSHBUTTON);
    HWND button =
        make(L"BUTTON", b.text, style, button_x, row_top, button_width, button_height, b.id);
    if (!button) return 0;
    if (!first) first = button;
    // Recorded from left to right for the Tab key. Icon and text are left out and have no
    // WS_TABSTOP.
    state.items.push_back(button);
    button_x += button_width + gap;
  }
  // Set directly, since no WM_INITDIALOG is sent for a message box.
  SetFocus(first);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  const INT_PTR result = modal_loop(hwnd, state);
  // Button ids are positive, so both -1 for a failed loop and 0 after WM_QUIT come out as 0.
  return result > 0 ? static_cast<int>(result) : 0;
}
