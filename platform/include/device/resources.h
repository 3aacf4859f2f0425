// Resource calls: the program's module handle, finding and loading its
// resources, and its string table.
//
// The program's resources are the .res data built into the executable and
// installed by the host at start. Resources are read-only and live as long
// as the program: nothing handed out here is freed by the caller. Any thread
// may call these.
//
// Names and types are MAKEINTRESOURCE ordinals or strings (compared without
// regard to case). A module handle of null means the program's own. When a
// resource exists in several languages, 1033 (English, United States) is
// preferred, then a neutral language, then the first one stored.
#pragma once

#include "device/types.h"

#define RT_CURSOR MAKEINTRESOURCEW(1)
#define RT_BITMAP MAKEINTRESOURCEW(2)
#define RT_ICON MAKEINTRESOURCEW(3)
#define RT_MENU MAKEINTRESOURCEW(4)
#define RT_DIALOG MAKEINTRESOURCEW(5)
#define RT_STRING MAKEINTRESOURCEW(6)
#define RT_ACCELERATOR MAKEINTRESOURCEW(9)
#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCEW(12)
#define RT_GROUP_ICON MAKEINTRESOURCEW(14)
#define RT_VERSION MAKEINTRESOURCEW(16)

#define ERROR_MOD_NOT_FOUND 126L

// The program's instance for a null name; any other name fails with
// ERROR_MOD_NOT_FOUND (the program has no other modules). Null with
// ERROR_RESOURCE_DATA_NOT_FOUND when no resources are installed.
HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName);

// Finds resource `name` of `type`. Null on failure, with the last error:
// ERROR_RESOURCE_TYPE_NOT_FOUND (no resource of that type),
// ERROR_RESOURCE_NAME_NOT_FOUND (the type exists, the name does not),
// ERROR_INVALID_PARAMETER (null name or type), ERROR_INVALID_HANDLE (a
// module that is not the program's), ERROR_RESOURCE_DATA_NOT_FOUND (nothing
// installed).
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);

// The data of a found resource; null with ERROR_INVALID_HANDLE for a handle
// FindResourceW did not give out for this module.
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);

// The first byte of loaded data (read-only, DWORD aligned); null with
// ERROR_INVALID_HANDLE for anything LoadResource did not return.
LPVOID WINAPI LockResource(HGLOBAL data);

// Size of a found resource's data in bytes; 0 with ERROR_INVALID_HANDLE for
// a bad handle.
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);

// Copies string `id` of the string table into `buffer`: at most
// bufferMax - 1 characters, always terminated, and returns the number of
// characters copied (without the terminator). Returns 0 with
// ERROR_RESOURCE_NAME_NOT_FOUND (and an empty buffer) when the string is
// absent or empty. bufferMax 0: stores in *(LPCWSTR*)buffer a read-only,
// terminated copy of the whole string that lives as long as the program's
// resources, and returns its length. Null buffer or negative bufferMax:
// 0 with ERROR_INVALID_PARAMETER.
int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax);
