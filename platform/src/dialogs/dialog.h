// The dialogs module's internals: the state of a running dialog, the dialog
// window classes, the modal loop, and dialog units.
#pragma once

#include <string>
#include <vector>

#include "device/dialogs.h"
#include "device/gdi.h"

namespace dialogs {

// Disables a window for its lifetime when it was enabled, and enables it
// again afterwards, or earlier by `release`.
class OwnerDisabled {
 public:
  explicit OwnerDisabled(HWND owner);
  ~OwnerDisabled() { release(); }
  void release();
  OwnerDisabled(const OwnerDisabled&) = delete;
  OwnerDisabled& operator=(const OwnerDisabled&) = delete;

 private:
  HWND owner_ = nullptr;
};

// Lives on the stack of the call that runs the dialog (dialogs are modal
// only), and is reached through slot 0 of the dialog window's extra bytes,
// which is cleared before the call returns.
struct DialogState {
  DLGPROC proc = nullptr;
  HFONT font = nullptr;
  std::vector<HWND> items;  // the controls in template (tab) order
  HWND saved_focus = nullptr;  // the focus when the dialog was deactivated
  const void* context = nullptr;  // the message box's description
  OwnerDisabled* owner = nullptr;  // enabled again by EndDialog
  bool ended = false;
  INT_PTR result = 0;
};

inline constexpr wchar_t kDialogClass[] = L"Dialog";
inline constexpr wchar_t kMessageBoxClass[] = L"MessageBox";

// Registers the dialog classes and the controls; false without a window
// system.
bool register_classes();

// The state of a running dialog, or null.
DialogState* state_of(HWND dialog);
void attach_state(HWND dialog, DialogState* state);

// The top-level window of `window` (itself when top-level); null for null.
HWND top_level_of(HWND window);

// Runs the modal loop of a shown dialog until EndDialog; returns its
// result (0 after WM_QUIT, which is posted again; -1 when the window was
// destroyed without EndDialog).
INT_PTR modal_loop(HWND dialog, DialogState& state);

// Controls of a dialog in tab order: the template items first, then any
// children added later, in creation order.
std::vector<HWND> controls_in_order(HWND dialog);

// ---- Dialog units ----

// A dialog's font and the base units it gives.
struct DialogFont {
  HFONT handle = nullptr;
  bool owned = false;  // created for the dialog: delete it afterwards
  int char_width = 0;  // average character width, pixels
  int char_height = 0;  // character cell height, pixels
};

// The font of a template with DS_SETFONT (face, point size at `dpi`,
// weight, italic), or SYSTEM_FONT when `has_font` is false.
DialogFont make_dialog_font(bool has_font, int point_size, int weight, bool italic,
                            const std::wstring& face, int dpi);

// Dialog units to pixels, rounded to the nearest (halves away from zero).
int units_to_x(int units, const DialogFont& font);
int units_to_y(int units, const DialogFont& font);

}  // namespace dialogs
