// Device storage calls: files, folders, free space and memory figures.
//
// The device has one file system whose root is `\`. Paths use backslashes
// (forward slashes work too); there is no current folder, so a relative
// name is taken from the root. Names are matched without regard to ASCII
// case; a new file keeps the case it was given. A path can never reach above
// the root: a `..` that would climb out gives ERROR_ACCESS_DENIED, a drive
// letter, a wildcard or a control character in a name ERROR_INVALID_NAME.
//
// File handles are kernel handles: CloseHandle closes them. Any thread may
// call these; share modes hold across every thread of the device. Calls made
// while no storage is installed fail with ERROR_PATH_NOT_FOUND (there is no
// file system); GlobalMemoryStatus then reports the host's figures.
#pragma once

#include "device/stdio.h"
#include "device/types.h"

#ifndef MAX_PATH
#define MAX_PATH 260
#endif

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_HIDDEN 0x00000002u
#define FILE_ATTRIBUTE_SYSTEM 0x00000004u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100u

#define INVALID_FILE_SIZE 0xFFFFFFFFu

typedef struct _FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// Asynchronous transfers are not supported: every call that takes one
// requires a null OVERLAPPED pointer.
typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

typedef struct _WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime;  // times are 100 ns units since 1601-01-01
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  DWORD nFileSizeHigh;
  DWORD nFileSizeLow;
  DWORD dwOID;  // always 0
  WCHAR cFileName[MAX_PATH];
} WIN32_FIND_DATAW, *LPWIN32_FIND_DATAW;

// Memory figures in bytes, each clamped to 32 bits.
typedef struct _MEMORYSTATUS {
  DWORD dwLength;  // sizeof(MEMORYSTATUS), filled in by the call
  DWORD dwMemoryLoad;  // percent of physical memory in use, 0..100
  DWORD dwTotalPhys;
  DWORD dwAvailPhys;
  DWORD dwTotalPageFile;
  DWORD dwAvailPageFile;
  DWORD dwTotalVirtual;
  DWORD dwAvailVirtual;
} MEMORYSTATUS, *LPMEMORYSTATUS;

// Opens or creates a file. `access` is 0 or GENERIC_READ and/or
// GENERIC_WRITE; `share` is 0 (exclusive) or FILE_SHARE_READ and/or
// FILE_SHARE_WRITE, what later opens may do while this one lasts. An open
// whose access another open does not share, or whose share mode refuses
// another open's access, fails with ERROR_SHARING_VIOLATION.
// `creation`: CREATE_NEW (ERROR_FILE_EXISTS if it exists), CREATE_ALWAYS
// (empties an existing file), OPEN_EXISTING (ERROR_FILE_NOT_FOUND if not),
// OPEN_ALWAYS, TRUNCATE_EXISTING (needs GENERIC_WRITE). On success of
// CREATE_ALWAYS or OPEN_ALWAYS over an existing file the last error is
// ERROR_ALREADY_EXISTS, else 0. `flags` takes FILE_ATTRIBUTE_* bits, which
// are ignored; `security` is ignored. Other access, share or flag bits, an
// unknown disposition or a template file give ERROR_INVALID_PARAMETER.
// Folders, links and special host files cannot be opened
// (ERROR_ACCESS_DENIED). Returns INVALID_HANDLE_VALUE and sets the last
// error on failure; the caller owns the handle and closes it.
HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                          DWORD creation, DWORD flags, HANDLE templateFile);

// Reads up to `toRead` bytes at the handle's position; *read gets the count
// (0 at the end of the file, which is still success). `read` must not be
// null and `overlapped` must be. A handle opened without GENERIC_READ gives
// ERROR_ACCESS_DENIED.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read,
                     LPOVERLAPPED overlapped);

// Writes `toWrite` bytes at the handle's position. A write that does not fit
// the free space of the volume writes nothing and fails with
// ERROR_DISK_FULL. Needs GENERIC_WRITE (else ERROR_ACCESS_DENIED).
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                      LPOVERLAPPED overlapped);

// The file's size: the low 32 bits as the result and the high 32 bits in
// *high when that is not null. On failure INVALID_FILE_SIZE with the last
// error set; a size whose low part is INVALID_FILE_SIZE sets the last error
// to 0.
DWORD WINAPI GetFileSize(HANDLE file, LPDWORD high);

// Deletes a file. A file that is open anywhere on the device cannot be
// deleted (ERROR_SHARING_VIOLATION); a folder gives ERROR_ACCESS_DENIED, a
// missing file ERROR_FILE_NOT_FOUND.
BOOL WINAPI DeleteFileW(LPCWSTR name);

// Renames or moves a file or folder. Fails with ERROR_ALREADY_EXISTS when
// `newName` exists (in any case; changing only the case of a name is
// allowed), ERROR_SHARING_VIOLATION while the file is open, and
// ERROR_ACCESS_DENIED for a storage card's folder.
BOOL WINAPI MoveFileW(LPCWSTR existingName, LPCWSTR newName);

// Starts listing the entries of one folder that match the last component of
// `pattern` (`*` any run, `?` one character, without regard to case; "*.*"
// matches every name), e.g. "*", "\\*" or "Folder\\*.txt". "." and ".." are
// never listed; entries come in name order. Storage cards carry
// FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_TEMPORARY, other folders
// FILE_ATTRIBUTE_DIRECTORY, files FILE_ATTRIBUTE_ARCHIVE. Fills *data with
// the first entry and returns a search handle for FindNextFileW and
// FindClose; INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND when nothing
// matches (ERROR_PATH_NOT_FOUND when the folder does not exist). The
// listing is taken when the search starts.
HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data);

// The next entry of the search: FALSE with ERROR_NO_MORE_FILES after the
// last one.
BOOL WINAPI FindNextFileW(HANDLE search, LPWIN32_FIND_DATAW data);

// Ends a search and frees its handle.
BOOL WINAPI FindClose(HANDLE search);

// Sizes of the volume that holds `directory`: null, "" or "\\" is the root
// volume, a storage card's folder (or a folder inside it) the card. Each
// output may be null. Fails with ERROR_PATH_NOT_FOUND when the folder does
// not exist.
BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailableToCaller,
                                PULARGE_INTEGER totalNumberOfBytes,
                                PULARGE_INTEGER totalNumberOfFreeBytes);

// Fills *status with the device's memory figures (dwLength included). A
// null pointer sets ERROR_INVALID_PARAMETER and does nothing else.
void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status);
