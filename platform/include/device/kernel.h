// Kernel calls: handles, threads, waiting, time and the last error.
//
// Every wait (Sleep, WaitForSingleObject, and the waits inside the window
// system) goes through the device clock, so under the simulated clock time
// only moves when the host advances it. Any thread may call these.
#pragma once

#include "device/types.h"

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 0x00000103u

typedef DWORD(WINAPI* LPTHREAD_START_ROUTINE)(LPVOID);

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;  // 1..12
  WORD wDayOfWeek;  // 0 = Sunday
  WORD wDay;  // 1..31
  WORD wHour;  // 0..23
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

// Closes a kernel handle. An unknown or already closed handle fails with
// ERROR_INVALID_HANDLE. Closing a thread's handle does not end the thread.
BOOL WINAPI CloseHandle(HANDLE object);

// Starts `start(parameter)` on a new device thread at once (creation flags
// must be 0). Returns its handle and stores its id in *threadId when that is
// not null; on failure returns null and sets the last error. The thread's
// result is kept for GetExitCodeThread until its last handle is closed.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES attributes, DWORD stackSize,
                           LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD creationFlags,
                           LPDWORD threadId);

// STILL_ACTIVE while the thread runs, then its result.
BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

DWORD WINAPI GetCurrentThreadId(void);

// Blocks the calling thread for `milliseconds` of device time (0 yields).
void WINAPI Sleep(DWORD milliseconds);

// Waits until a thread handle is signalled (its thread ended) or the
// timeout passes: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last
// error set for a bad handle.
DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Milliseconds of device time since boot; wraps after about 49.7 days.
DWORD WINAPI GetTickCount(void);

// The device's local time. Setting it (from the console) moves only an
// offset: the tick count stays monotonic.
void WINAPI GetLocalTime(LPSYSTEMTIME time);

// A lock for the program's own data. Waiting for it goes through the
// device clock like every other wait, so a thread blocked on a section
// counts as idle. A zero-filled section is ready to use, so a static one
// needs no InitializeCriticalSection before its first use. The owner may
// enter again; each Enter needs its Leave. Leave by a thread that does not
// own the section does nothing.
typedef struct _CRITICAL_SECTION {
  DWORD OwnerThread;  // 0 while free
  LONG RecursionCount;
} CRITICAL_SECTION, *LPCRITICAL_SECTION;

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section);
void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION section);
void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section);
void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section);

DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD error);
