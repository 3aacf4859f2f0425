// The settings store: one registry key, HKEY_CURRENT_USER
// "Software\Tarnwick\Kestrune", every value a 4-byte REG_DWORD named like
// the field it feeds.
//
// Results: 0 when the key was opened, 1 when it could not be; callers do not
// test them. Failures to open the key are reported by a message box
// (caption "Kestrune", MB_ICONINFORMATION, no owner) on the calling thread,
// which waits until it is dismissed. Every operation opens the key, does its
// work and closes it again; no handle is kept between calls.
//
// Threads: LoadSettings runs on the main thread before any other thread of
// the program exists. The others run on any thread (monitor, prompts, main).
// The three counter operations (ResetStubbornCounter, ReadStubbornCounter,
// IncStubbornCounter) are serialised against each other, so a reset from a
// prompt thread is never undone by an increment that read the counter just
// before it.
#pragma once

#include <windows.h>

// The six monitor values read in one call by GetBattStat, in this order.
// Owned by the caller; a value that cannot be read keeps what it held.
struct BattStat {
  DWORD Threshold;  // percent
  DWORD WaitTime;  // ms
  DWORD SleepTimer;  // ms
  DWORD Ok2Sleep;  // 0: sleep or reset may go ahead; else the user declined
  DWORD StubbornCount;  // counter value from which the device is stubborn
  DWORD StubbornCounter;  // threshold cycles since start or the last answer
};

// Brings the eleven settings from the registry into Settings, creating the
// key and writing back the default of every value that is missing or that
// cannot be read as 4 bytes. Needs AppState.hiRes and AppState.hwndTaskbar.
// "Position" must lie in 10..W-10 for a taskbar W pixels wide, else it
// becomes 220 (hiRes) or 100 and is written back; after that a Position
// beyond W-5 becomes 220 in memory only. With no taskbar window (or one whose
// rectangle cannot be read) there is no range to check: a readable stored
// Position is kept, in the registry and in memory, and a missing one gets the
// default. When the key cannot
// be created nothing is written and Settings keeps its defaults.
void LoadSettings(void);

// Fills the monitor's six values. Box "GetBattStat registerError." and 1 when
// the key cannot be opened (the record is then untouched).
DWORD GetBattStat(BattStat* stat);

// Writes "Ok2Sleep". Box "GetBattStat registerError;can't set status" and 1
// when the key cannot be opened (as for the two below).
DWORD SetOk2Sleep(DWORD value);

// Sets "StubbornCounter" to 0 and repairs "StubbornCount": 2 when it is
// missing or negative.
DWORD ResetStubbornCounter(void);

// The value of "StubbornCounter"; 0 when the key or the value cannot be read.
// Never shows a box.
LONG ReadStubbornCounter(void);

// Adds 1 to "StubbornCounter" (a missing counter counts as 0).
DWORD IncStubbornCounter(void);
