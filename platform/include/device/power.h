// Device power calls: the battery status records, the power-off key and the
// reboot request.
//
// The status comes from the device's power source (a simulated battery or
// this computer's own, chosen by the host); the power-off key and the reboot
// request go to its action back end (simulated, the host's login manager, or
// none). Any thread may call these. While no power source or action back end
// is installed the calls fail as described below; they never crash.
#pragma once

#include "device/types.h"

// ACLineStatus
#define AC_LINE_OFFLINE 0x00
#define AC_LINE_ONLINE 0x01
#define AC_LINE_BACKUP_POWER 0x02
#define AC_LINE_UNKNOWN 0xFF

// BatteryFlag and BackupBatteryFlag: HIGH, LOW and CRITICAL by charge level
// (none of them in the middle band), CHARGING while charging; NO_BATTERY
// when there is none; UNKNOWN (all bits) when nothing is known.
#define BATTERY_FLAG_HIGH 0x01
#define BATTERY_FLAG_LOW 0x02
#define BATTERY_FLAG_CRITICAL 0x04
#define BATTERY_FLAG_CHARGING 0x08
#define BATTERY_FLAG_NO_BATTERY 0x80
#define BATTERY_FLAG_UNKNOWN 0xFF

#define BATTERY_PERCENTAGE_UNKNOWN 0xFF
#define BATTERY_LIFE_UNKNOWN 0xFFFFFFFFu

// BatteryChemistry
#define BATTERY_CHEMISTRY_ALKALINE 0x01
#define BATTERY_CHEMISTRY_NICD 0x02
#define BATTERY_CHEMISTRY_NIMH 0x03
#define BATTERY_CHEMISTRY_LION 0x04
#define BATTERY_CHEMISTRY_LIPOLY 0x05
#define BATTERY_CHEMISTRY_ZINCAIR 0x06
#define BATTERY_CHEMISTRY_UNKNOWN 0xFF

// Life times are in seconds and known only while the battery is being
// drained; BATTERY_LIFE_UNKNOWN otherwise.
typedef struct _SYSTEM_POWER_STATUS_EX {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;  // 0..100, or BATTERY_PERCENTAGE_UNKNOWN
  BYTE Reserved1;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
} SYSTEM_POWER_STATUS_EX, *PSYSTEM_POWER_STATUS_EX, *LPSYSTEM_POWER_STATUS_EX;

// The extended record. Voltages in mV; currents in mA, positive while the
// battery is being drained and negative while it is charging; temperature in
// tenths of a degree Celsius. A figure the source does not measure is 0.
typedef struct _SYSTEM_POWER_STATUS_EX2 {
  BYTE ACLineStatus;
  BYTE BatteryFlag;
  BYTE BatteryLifePercent;
  BYTE Reserved1;
  DWORD BatteryLifeTime;
  DWORD BatteryFullLifeTime;
  BYTE Reserved2;
  BYTE BackupBatteryFlag;
  BYTE BackupBatteryLifePercent;
  BYTE Reserved3;
  DWORD BackupBatteryLifeTime;
  DWORD BackupBatteryFullLifeTime;
  DWORD BatteryVoltage;
  LONG BatteryCurrent;
  DWORD BatteryTemperature;
  DWORD BatteryAverageCurrent;
  DWORD BatteryAverageInterval;  // ms
  DWORD BatterymAHourConsumed;
  DWORD BackupBatteryVoltage;
  BYTE BatteryChemistry;
} SYSTEM_POWER_STATUS_EX2, *PSYSTEM_POWER_STATUS_EX2, *LPSYSTEM_POWER_STATUS_EX2;

#ifdef __cplusplus
static_assert(sizeof(SYSTEM_POWER_STATUS_EX) == 24, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX, BatteryLifeTime) == 4, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX, BackupBatteryFlag) == 13, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX, BackupBatteryFullLifeTime) == 20, "device layout");
static_assert(sizeof(SYSTEM_POWER_STATUS_EX2) == 56, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryVoltage) == 24, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryCurrent) == 28, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryTemperature) == 32, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryAverageCurrent) == 36, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatterymAHourConsumed) == 44, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BackupBatteryVoltage) == 48, "device layout");
static_assert(offsetof(SYSTEM_POWER_STATUS_EX2, BatteryChemistry) == 52, "device layout");
#endif

// Fills *status with a current reading of the power source (fUpdate is
// accepted; every reading is current) and returns TRUE. A null pointer gives
// FALSE with ERROR_INVALID_PARAMETER; no installed source gives FALSE with
// ERROR_NOT_SUPPORTED. On failure nothing is written.
BOOL WINAPI GetSystemPowerStatusEx(PSYSTEM_POWER_STATUS_EX status, BOOL fUpdate);

// As above for the extended record; returns the number of bytes filled
// (sizeof(SYSTEM_POWER_STATUS_EX2)). A null pointer or a dwLen other than
// the record's size gives 0, writes nothing and sets ERROR_INVALID_PARAMETER;
// no installed source gives 0 with ERROR_NOT_SUPPORTED.
DWORD WINAPI GetSystemPowerStatusEx2(PSYSTEM_POWER_STATUS_EX2 status, DWORD dwLen, BOOL fUpdate);

// Virtual key of the power button, and keybd_event flags.
#define VK_OFF 0xDF
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_SILENT 0x0004

// Synthesises a key event. VK_OFF goes to the action back end: a press
// (flags without KEYEVENTF_KEYUP) suspends the device, and on the simulated
// device the calling thread continues only once the device has woken up. A
// second power-off event within 1000 ms of the end of the previous one is
// part of the same press and changes nothing; a key-up does nothing. Other
// keys go to the window system's input when it is present and are otherwise
// ignored. No result; with no action back end installed, VK_OFF sets
// ERROR_NOT_SUPPORTED and does nothing.
void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, DWORD_PTR dwExtraInfo);

// Platform control codes.
#define IOCTL_HAL_REBOOT 0x0101003Cu

// IOCTL_HAL_REBOOT resets the device: when the reset happens the call does
// not return (the calling device thread is unwound and the program starts
// again on the same device); when the back end refuses or fails it returns
// FALSE with the last error set (ERROR_NOT_SUPPORTED when resets are not
// available). Buffers are not used by it; *lpBytesReturned, when given, is
// set to 0. Any other code gives FALSE with ERROR_NOT_SUPPORTED.
BOOL WINAPI KernelIoControl(DWORD dwIoControlCode, LPVOID lpInBuf, DWORD nInBufSize,
                            LPVOID lpOutBuf, DWORD nOutBufSize, LPDWORD lpBytesReturned);
