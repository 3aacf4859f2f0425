#include "core/app_state.h"
#include "dialogs/dialogs.h"

// The dialog's result is not needed: each dialog applies what it changes.
// A template that cannot be found makes the dialog call fail, and the
// command ends without a word.
void RunDialog(HWND owner, int dialogId, DLGPROC procedure) {
  HRSRC found = FindResourceW(AppState.hInstance, MAKEINTRESOURCEW(dialogId), RT_DIALOG);
  HGLOBAL dialogTemplate = LoadResource(AppState.hInstance, found);
  DialogBoxIndirectParamW(AppState.hInstance, (LPCDLGTEMPLATEW)dialogTemplate, owner, procedure, 0);
}
