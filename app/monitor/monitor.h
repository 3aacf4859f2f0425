// The battery monitor: the policy thread, the prompt threads it starts and
// the power actions.
//
// Logging here means: call LogEvent with the text if Settings.Log is not 0
// at that moment (read afresh for every line).
#pragma once

#include <windows.h>

// The policy thread, started once by WinMain; the parameter is ignored. It
// never returns: once a cycle it reads its values from the registry, and
// when the device runs on batteries at or below the threshold it asks the
// user, waits, and suspends the device (after offering a soft reset when
// the device keeps refusing to go down and Settings.Reboot is 1).
DWORD WINAPI MonitorThread(LPVOID parameter);

// Prompt threads: each shows one topmost box with no owner, caption
// "Kestrune", writes the answer to the registry and ends with exit code 21.
// The parameter is ignored. A box that cannot be shown counts as NO.
//
// "Battery Low, Go To Sleep?": Ok2Sleep 0 for Yes, 1 otherwise; then the
// stubborn counter is reset whatever the answer.
DWORD WINAPI NotifyBatt(LPVOID parameter);
// "Looks like the System won't come down, Reboot?": Ok2Sleep 0 for Yes, 1
// otherwise; the counter is left alone.
DWORD WINAPI RebootMsg(LPVOID parameter);
// "ABORTED! Power Restored!": a notice only; writes and logs nothing.
DWORD WINAPI PowerRestoredMsg(LPVOID parameter);

// Logs "BedTime: Nite Nite\n" and suspends the device.
void BedTime(void);

// Sends the power-off key (press, then the silent second event) and returns
// without learning whether the device went down. On the device the calling
// thread goes on once the device has woken up again.
void SuspendDevice(void);

// Asks the platform to reset the device. When it does, the call does not
// return; when it refuses, the platform's FALSE comes back and the caller
// goes on.
BOOL SoftReset(void);
