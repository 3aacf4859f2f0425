#include "core/app_state.h"
#include "core/settings_store.h"
#include "log/event_log.h"
#include "monitor/monitor.h"

static const DWORD kPromptExitCode = 21;
static const UINT kQuestionFlags = MB_TOPMOST | MB_ICONQUESTION | MB_YESNO;

static void Log(const char* text) {
  if (Settings.Log != 0) LogEvent(text);
}

// Blocks this thread until the user answers; anything but Yes (including a
// box that could not be shown) is a No.
static BOOL AskYes(LPCWSTR question) {
  return MessageBoxW(NULL, question, L"Kestrune", kQuestionFlags) == IDYES;
}

DWORD WINAPI NotifyBatt(LPVOID) {
  if (AskYes(L"Battery Low, Go To Sleep?")) {
    Log("NotifyBatt: You answered Yes\n");
    SetOk2Sleep(0);
  } else {
    Log("NotifyBatt: You answered NO\n");
    SetOk2Sleep(1);
  }
  // Answered either way: the next low cycle may ask again.
  ResetStubbornCounter();
  return kPromptExitCode;
}

DWORD WINAPI RebootMsg(LPVOID) {
  Log("RebootMsg: Asking to Reboot\n");
  if (AskYes(L"Looks like the System won't come down, Reboot?")) {
    Log("RebootMsg: You answered YES\n");
    SetOk2Sleep(0);
  } else {
    Log("RebootMsg: You answered NO\n");
    SetOk2Sleep(1);
  }
  return kPromptExitCode;
}

DWORD WINAPI PowerRestoredMsg(LPVOID) {
  MessageBoxW(NULL, L"ABORTED! Power Restored!", L"Kestrune", MB_TOPMOST | MB_ICONWARNING);
  return kPromptExitCode;
}
