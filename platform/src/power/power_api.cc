// The power calls of device/power.h over the installed source and action
// back end.
#include <cstring>

#include "device/kernel.h"
#include "device/power.h"
#include "power/actions.h"
#include "power/source.h"

BOOL WINAPI GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX status, BOOL) {
  if (status == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  power::Source* source = power::installed_source();
  if (source == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // The short record is the first part of the long one.
  const SYSTEM_POWER_STATUS_EX2 reading = source->read();
  // The size is that of the short record, so the extra fields of `reading` are left out.
  std::memcpy(status, &reading, sizeof *status);
  return TRUE;
}

DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD dwLen, BOOL) {
  // The length must match exactly; a larger buffer is rejected too. Success returns the record
  // size, and 0 means failure.
  if (status == nullptr || dwLen != sizeof *status) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  power::Source* source = power::installed_source();
  if (source == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  *status = source->read();
  return sizeof *status;
}

void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, DWORD_PTR dwExtraInfo) {
  if (bVk != VK_OFF) {
    // Without a hook the key is dropped and no error is set.
    if (auto hook = power::key_hook()) hook(bVk, bScan, dwFlags, dwExtraInfo);
    return;
  }
  power::Actions* actions = power::installed_actions();
  if (actions == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return;
  }
  // Blocks as long as the back end does; with "sim" a calling device thread stays here until the
  // wake-up.
  actions->power_key(dwFlags);
}

BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID, DWORD, LPVOID, DWORD,
                            LPDWORD lpBytesReturned) {
  // Cleared before any check, so the caller reads 0 on failure as well.
  if (lpBytesReturned) *lpBytesReturned = 0;
  power::Actions* actions = power::installed_actions();
  if (dwIoControlCode != IOCTL_HAL_REBOOT || actions == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  // An accepted reset leaves by kernel::ThreadHalted, so the code below handles refusals and
  // failures.
  const DWORD error = actions->reset();
  SetLastError(error);
  return error == ERROR_SUCCESS;
}
