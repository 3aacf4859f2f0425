#include "core/app_state.h"
#include "log/event_log.h"
#include "monitor/monitor.h"

void SuspendDevice(void) {
  // The second event carries KEYEVENTF_SILENT, not a key-up: the platform
  // takes the pair as one press of the power button.
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_SILENT, 0);
}

void BedTime(void) {
  if (Settings.Log != 0) LogEvent("BedTime: Nite Nite\n");
  SuspendDevice();
}

BOOL SoftReset(void) { return KernelIoControl(IOCTL_HAL_REBOOT, NULL, 0, NULL, 0, NULL); }
