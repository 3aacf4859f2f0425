// Modal dialogs from templates: the dialog window class and its default
// handling, creation from a decoded template, the modal loop, EndDialog.
#include <algorithm>

#include "controls/controls.h"
#include "device/kernel.h"
#include "device/resources.h"
#include "dialogs/dialog.h"
#include "resources/dialog.h"
#include "resources/module.h"
#include "user/control.h"

namespace dialogs {
namespace {

// Runs modal dialogs from resource templates. DialogBoxParamW finds the resource and hands it to
// DialogBoxIndirectParamW, which decodes it; run_template then creates the window and its
// controls, sends WM_INITDIALOG and enters modal_loop. A DialogState on run_template's stack ties
// these together: the window procedure and EndDialog reach it through slot 0 of the window, so it
// is attached right after creation and detached before the call returns. EndDialog only records
// the result and raises a flag; the loop sees the flag and returns, and RunningDialog's destructor
// destroys the window.
template <class T>
T fail(DWORD error, T value) {
  SetLastError(error);
  return value;
}

// Looks at each control's own WS_VISIBLE bit, not at whether it shows on screen: run_template asks
// while the dialog is still hidden, when IsWindowVisible would turn down every control. Null when
// no control qualifies.
HWND first_tab_stop(const std::vector<HWND>& controls) {
  for (HWND c : controls) {
    const auto style = static_cast<DWORD>(GetWindowLongW(c, GWL_STYLE));
    if ((style & WS_TABSTOP) && !(style & WS_DISABLED) && (style & WS_VISIBLE)) return c;
  }
  return nullptr;
}

// A control that answers DLGC_HASSETSEL, such as an edit, gets its whole text selected (0 to -1),
// so that typing replaces it.
void focus_control(HWND control) {
  SetFocus(control);
  if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
    SendMessageW(control, EM_SETSEL, 0, -1);
}

// What a dialog does with a message its procedure left alone.
LRESULT default_handling(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE: {
      // A dialog may have no cancel button, and the failed lookup would then change the last
      // error. The command is sent all the same, with a null control handle.
      const DWORD saved = GetLastError();
      HWND cancel = GetDlgItem(hwnd, IDCANCEL);
      SetLastError(saved);
      SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_GETFONT: {
      DialogState* state = state_of(hwnd);
      return state ? reinterpret_cast<LRESULT>(state->font) : 0;
    }
    case WM_ACTIVATE: {
      DialogState* state = state_of(hwnd);
      if (!state) return 0;
      // The focus is remembered only while it is inside the dialog, and IsChild is asked again on
      // the way back because the control may have been destroyed in the meantime.
      if (LOWORD(wparam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) state->saved_focus = focus;
      } else if (state->saved_focus && IsChild(hwnd, state->saved_focus)) {
        SetFocus(state->saved_focus);
      }
      return 0;
    }
    case WM_SETFOCUS: {
      // The dialog itself passes the focus on to a control.
      DialogState* state = state_of(hwnd);
      if (!state) return 0;
      // With neither a saved control nor a tab stop the target is null, and the focus stays on the
      // dialog itself.
      HWND target = state->saved_focus && IsChild(hwnd, state->saved_focus)
                        ? state->saved_focus
                        : first_tab_stop(controls_in_order(hwnd));
      if (target) focus_control(target);
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Messages sent while CreateWindowExW runs find no state yet and get the default handling, as do
// those sent after the state is detached, so the dialog procedure sees neither.
LRESULT CALLBACK DialogWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (DialogState* state = state_of(hwnd); state && state->proc) {
    const INT_PTR handled = state->proc(hwnd, message, wparam, lparam);
    // Zero normally means "not handled", but for WM_INITDIALOG it is an answer: the procedure has
    // placed the focus itself. It must reach run_template unchanged.
    if (message == WM_INITDIALOG || handled) return handled;
  }
  return default_handling(hwnd, message, wparam, lparam);
}

bool add_class(const wchar_t* name) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = DialogWindowProc;
  // Room for slot 0, which holds the DialogState pointer.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = name;
  // A class that exists already counts as success, since run_template registers the classes again
  // for every dialog.
  return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

const wchar_t* predefined_name(WORD ordinal) {
  switch (ordinal) {
    case resources::kClassButton:
      return L"BUTTON";
    case resources::kClassEdit:
      return L"EDIT";
    case resources::kClassStatic:
      return L"STATIC";
    case resources::kClassListBox:
      return L"LISTBOX";
    case resources::kClassScrollBar:
      return L"SCROLLBAR";
    case resources::kClassComboBox:
      return L"COMBOBOX";
    default:
      return nullptr;
  }
}

// Everything a running dialog holds, given back in order when the call
// ends, however it ends: the owner is enabled before the dialog goes, so
// that activation can return to it.
struct RunningDialog {
  HWND hwnd = nullptr;
  DialogFont font;
  std::unique_ptr<OwnerDisabled> owner;

  ~RunningDialog() {
    // Whatever failed is what the caller hears of, not the cleaning up.
    const DWORD error = GetLastError();
    // run_template declares its DialogState after this object, so the state is already destroyed
    // here. The slot must be cleared before enabling the owner or destroying the window sends a
    // message that would look the state up.
    if (hwnd) attach_state(hwnd, nullptr);
    owner.reset();
    if (hwnd && IsWindow(hwnd)) DestroyWindow(hwnd);
    // The font goes after the window, whose controls were told to draw with it. A font that was
    // not made for this dialog is left alone.
    if (font.owned) DeleteObject(font.handle);
    SetLastError(error);
  }
};

RECT work_area() {
  RECT work{0, 0, 240, 320};
  user::get_work_area(&work);
  return work;
}

INT_PTR run_template(HINSTANCE instance, const resources::DialogTemplate& t, HWND owner,
                     DLGPROC proc, LPARAM param) {
  if (!register_classes()) return fail(ERROR_INVALID_WINDOW_HANDLE, INT_PTR{-1});
  // No owner at all is fine; a handle that is no longer a window is not.
  if (owner && !IsWindow(owner)) return fail(ERROR_INVALID_WINDOW_HANDLE, INT_PTR{-1});
  // The owner passed in may be a child control. Its top-level window is the one to own the dialog
  // and be disabled.
  HWND top_owner = top_level_of(owner);

  RunningDialog running;
  running.font = make_dialog_font(t.has_font, t.point_size, t.weight, t.italic != 0, t.face,
                                  controls::screen_dpi());
  const DialogFont& font = running.font;
  DialogState state;
  state.proc = proc;
  state.font = font.handle;

  // The template gives the client area; a frame adds a pixel each side.
  const DWORD style = (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  // A client width of 100 pixels gives a bordered window 102 pixels wide.
  const int border = (style & WS_BORDER) ? 1 : 0;
  const int width = units_to_x(t.cx, font) + 2 * border;
  const int height = units_to_y(t.cy, font) + 2 * border;
  const RECT work = work_area();
  int x = work.left + units_to_x(t.x, font), y = work.top + units_to_y(t.y, font);
  // Without DS_CENTER the template's position counts from the owner's client origin, or from the
  // work area when there is no owner.
  if (top_owner && !(t.style & DS_CENTER)) {
    POINT origin{0, 0};
    ClientToScreen(top_owner, &origin);
    x = origin.x + units_to_x(t.x, font);
    y = origin.y + units_to_y(t.y, font);
  }
  if (t.style & DS_CENTER) {
    // In a work area 240 pixels wide, a dialog of 200 starts at (240 - 200) / 2 = 20.
    x = work.left + (work.right - work.left - width) / 2;
    y = work.top + (work.bottom - work.top - height) / 2;
  }
  // Keep it on the screen where it fits.
  x = std::max<int>(work.left, std::min<int>(x, work.right - width));
  // The lower bound is applied last, so a dialog that is too large keeps its top left corner in
  // view: with a height of 400 in an area from 0 to 320, min gives at most -80 and max brings it
  // back to 0.
  y = std::max<int>(work.top, std::min<int>(y, work.bottom - height));

  // A class named by the template is not honoured: every dialog is of the
  // dialog class, whose procedure runs the dialog procedure.
  HWND hwnd = CreateWindowExW(t.ex_style, kDialogClass, t.caption.c_str(), style, x, y, width,
                              height, top_owner, nullptr, instance, nullptr);
  // The last error is the one CreateWindowExW left; RunningDialog's destructor preserves it.
  if (!hwnd) return -1;
  running.hwnd = hwnd;
  attach_state(hwnd, &state);
  // The owner is disabled only once the dialog exists, so a failed creation leaves it untouched.
  running.owner = std::make_unique<OwnerDisabled>(top_owner);
  state.owner = running.owner.get();
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font.handle), FALSE);

  for (const resources::DialogItem& item : t.items) {
    std::wstring item_class;
    if (const WORD predefined = item.predefined_class())
      item_class = predefined_name(predefined);
    else if (!item.class_id.is_ordinal)
      item_class = item.class_id.name;
    // Returning from inside this loop is enough to clean up: the destructor destroys the dialog
    // and with it the controls made so far.
    if (item_class.empty()) return fail(ERROR_CANNOT_FIND_WND_CLASS, INT_PTR{-1});
    const std::wstring title = item.title.is_ordinal ? std::wstring() : item.title.name;
    // For a child window the menu parameter carries the control's id, which is what GetDlgItem
    // searches for.
    HWND control = CreateWindowExW(
        item.ex_style, item_class.c_str(), title.c_str(), item.style | WS_CHILD,
        units_to_x(item.x, font), units_to_y(item.y, font), units_to_x(item.cx, font),
        units_to_y(item.cy, font), hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(item.id)),
        instance,
        item.creation_data.empty() ? nullptr : const_cast<uint8_t*>(item.creation_data.data()));
    if (!control) return -1;
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.handle), FALSE);
    // An item titled by ordinal shows that icon of the program's resources.
    if (item.title.is_ordinal && item.title.ordinal != 0) {
      // A missing icon is not an error; the control just stays without one.
      if (HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(item.title.ordinal)))
        SendMessageW(control, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    }
    state.items.push_back(control);
  }

  HWND first = first_tab_stop(state.items);
  // wParam offers the procedure the control that would get the focus; a nonzero return accepts it.
  const INT_PTR focus_default =
      SendMessageW(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  // The procedure may have destroyed the window itself. Clearing the handle keeps the destructor
  // off it, and a result given through EndDialog still counts.
  if (!IsWindow(hwnd)) {
    running.hwnd = nullptr;
    return state.ended ? state.result : fail(ERROR_INVALID_WINDOW_HANDLE, INT_PTR{-1});
  }
  // EndDialog during WM_INITDIALOG ends the call here, before the dialog is shown or the loop
  // entered.
  if (state.ended) return state.result;
  if (focus_default && first && IsWindow(first)) focus_control(first);
  ShowWindow(hwnd, SW_SHOW);
  return modal_loop(hwnd, state);
}

}  // namespace

bool register_classes() {
  if (!controls::register_classes()) return false;
  return add_class(kDialogClass) && add_class(kMessageBoxClass);
}

DialogState* state_of(HWND dialog) {
  // Only windows of the dialog classes keep a state in slot 0; other
  // windows' extra bytes mean something else.
  if (!dialog || user::class_procedure(dialog) != DialogWindowProc) return nullptr;
  // Also null before the state is attached and after it is cleared, so callers must check.
  return reinterpret_cast<DialogState*>(GetWindowLongW(dialog, 0));
}

void attach_state(HWND dialog, DialogState* state) {
  SetWindowLongW(dialog, 0, reinterpret_cast<LONG_PTR>(state));
}

// WS_CHILD is tested before each step because GetParent on a popup returns its owner, which would
// lead past the top-level window.
HWND top_level_of(HWND window) {
  while (window && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD)) window = GetParent(window);
  return window;
}

OwnerDisabled::OwnerDisabled(HWND owner) {
  // An owner that is already disabled, for instance by an outer dialog, is not noted, so release
  // will not enable it too early.
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    owner_ = owner;
  }
}

void OwnerDisabled::release() {
  if (owner_ && IsWindow(owner_)) EnableWindow(owner_, TRUE);
  // Forgetting the owner makes a second call harmless: EndDialog releases first and the destructor
  // releases again.
  owner_ = nullptr;
}

INT_PTR modal_loop(HWND dialog, DialogState& state) {
  while (!state.ended) {
    MSG msg;
    // The null window filter takes messages for all of the thread's windows, so the others keep
    // painting while the dialog runs.
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) return -1;
    if (got == 0) {
      // GetMessageW has consumed the quit message; without posting it again an outer loop would
      // keep running.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return 0;
    }
    // A true return means the message has been processed, dispatching included, so it must not be
    // dispatched again.
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    // The flag is tested first: a dialog that was ended and then destroyed still has a valid
    // result.
    if (!state.ended && !IsWindow(dialog)) return fail(ERROR_INVALID_WINDOW_HANDLE, INT_PTR{-1});
  }
  return state.result;
}

std::vector<HWND> controls_in_order(HWND dialog) {
  std::vector<HWND> out;
  if (DialogState* state = state_of(dialog))
    for (HWND c : state->items)
      if (IsWindow(c) && GetParent(c) == dialog) out.push_back(c);
  // Children list top first; the newest child is on top.
  std::vector<HWND> rest;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (std::find(out.begin(), out.end(), c) == out.end()) rest.push_back(c);
  // With template items A and B and later children C and D, the walk collects D, C; inserting in
  // reverse gives A, B, C, D.
  out.insert(out.end(), rest.rbegin(), rest.rend());
  return out;
}

}  // namespace dialogs

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template,
                                       HWND owner, DLGPROC proc, LPARAM param) {
  if (!dialog_template || !proc) return dialogs::fail(ERROR_INVALID_PARAMETER, INT_PTR{-1});
  const resources::Module* module = resources::module_for(instance);
  if (!module) module = resources::installed_module();
  // The pointer is looked up among the module's resources, not read directly; one that matches no
  // entry fails with ERROR_INVALID_PARAMETER.
  const resources::Entry* entry = module ? module->entry_by_data(dialog_template) : nullptr;
  if (!entry) return dialogs::fail(ERROR_INVALID_PARAMETER, INT_PTR{-1});
  auto decoded = resources::decode_dialog(entry->data);
  if (!decoded) return dialogs::fail(decoded.error().code(), INT_PTR{-1});
  return dialogs::run_template(instance, decoded.value(), owner, proc, param);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc,
                               LPARAM param) {
  HRSRC found = FindResourceW(instance, name, RT_DIALOG);
  if (!found) return -1;
  HGLOBAL data = LoadResource(instance, found);
  if (!data) return -1;
  return DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(LockResource(data)), owner,
                                 proc, param);
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  dialogs::DialogState* state = IsWindow(dialog) ? dialogs::state_of(dialog) : nullptr;
  if (!state) return dialogs::fail(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // The window is not destroyed here, since this often runs inside its own procedure. Until the
  // loop returns, a second call replaces the result.
  state->ended = true;
  state->result = result;
  // The owner first, so that activation can go back to it as the dialog
  // goes out of sight.
  if (state->owner) state->owner->release();
  ShowWindow(dialog, SW_HIDE);
  // The modal loop looks at the flag after each message; this one makes
  // sure it gets one.
  PostMessageW(dialog, WM_NULL, 0, 0);
  return TRUE;
}
