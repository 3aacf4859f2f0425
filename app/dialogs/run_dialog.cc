#include "core/app_state.h"
#include "dialogs/dialogs.h"
#include "resource_ids.h"

// Where the window of dialog `dialogId` is kept while it is up; its
// procedure fills it in at WM_INITDIALOG and RunDialog empties it when the
// dialog has ended.
static HWND* OpenDialogSlot(int dialogId) {
  switch (dialogId) {
    case IDD_CONFIGURATION:
      return &AppState.hwndConfigDialog;
    case IDD_ABOUT:
      return &AppState.hwndAboutDialog;
    default:
      return NULL;
  }
}

BOOL BringDialogForward(int dialogId) {
  HWND* slot = OpenDialogSlot(dialogId);
  if (slot == NULL || *slot == NULL || !IsWindow(*slot)) return FALSE;
  SetForegroundWindow(*slot);
  return TRUE;
}

// The dialog's result is not needed: each dialog applies what it changes.
// A template that cannot be found makes the dialog call fail, and the
// command ends without a word. A dialog that is already up is not run a
// second time inside its own modal loop (the indicator can be held while it
// is up): it comes forward instead.
void RunDialog(HWND owner, int dialogId, DLGPROC procedure) {
  if (BringDialogForward(dialogId)) return;
  HRSRC found = FindResourceW(AppState.hInstance, MAKEINTRESOURCEW(dialogId), RT_DIALOG);
  HGLOBAL dialogTemplate = LoadResource(AppState.hInstance, found);
  DialogBoxIndirectParamW(AppState.hInstance, (LPCDLGTEMPLATEW)dialogTemplate, owner, procedure, 0);
  HWND* slot = OpenDialogSlot(dialogId);
  if (slot != NULL) *slot = NULL;
}
