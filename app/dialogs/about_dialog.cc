// The About dialog. The title bar's "ok" (IDOK) is not an answer here: only
// the dialog's own OK button closes it.
#include "dialogs/dialogs.h"

#include <aygshell.h>

#include "core/app_state.h"
#include "resource_ids.h"

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  (void)lParam;
  switch (message) {
    case WM_INITDIALOG: {
      AppState.hwndAboutDialog = dialog;
      SHINITDLGINFO info;
      info.dwMask = SHIDIM_FLAGS;
      info.hDlg = dialog;
      info.dwFlags = SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN | SHIDIF_SIPDOWN;
      SHInitDialog(&info);
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_OK) {
        EndDialog(dialog, IDC_OK);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}
