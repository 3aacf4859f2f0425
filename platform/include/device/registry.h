// Device registry calls: a tree of keys holding typed values.
//
// Conventions for every call here:
// - The result is the error code itself (ERROR_SUCCESS when done); the
//   calling thread's last error is left as it was.
// - Key and value names compare case-insensitively and keep the case they
//   were created with. A sub-key path is a list of names joined by '\'; one
//   trailing '\' is allowed, an empty name anywhere else is
//   ERROR_BAD_PATHNAME. A key name holds 1..255 characters and no control
//   character (ERROR_INVALID_NAME otherwise).
// - A null or empty value name means the key's default value.
// - Sizes are in bytes. Strings (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) are
//   stored exactly as the caller hands them over; their size counts bytes of
//   WCHAR, which is 4 bytes here, terminator included: L"abc" is 16 bytes.
// - An HKEY names a key node. It stays valid until RegCloseKey, even if the
//   key is deleted meanwhile (from the device console); calls on a deleted
//   key then give ERROR_KEY_DELETED. The predefined roots are always open;
//   closing one is a no-op.
// - A bad, closed or foreign HKEY gives ERROR_INVALID_HANDLE, as does every
//   call while no registry is installed on the device.
// - Access masks are accepted and not enforced.
// - Every call is atomic with respect to the others; any thread may call.
// - The registry is kept in the device folder and written as a handheld's
//   registry flushes: the changes made through a key handle (values set,
//   keys created) are written when that handle is closed, all at once, so
//   a group of changes lands whole or not at all; RegCloseKey then returns
//   the write's error (ERROR_DISK_FULL, ERROR_ACCESS_DENIED...), and the
//   changes stay in the registry, to be written by the next write. A value
//   set on a predefined root (never closed) is written before the call
//   returns; when that write fails the change is undone and the call
//   returns its error. What is still unwritten when the device ends is
//   written then. A call that changes nothing (a value set again to the
//   same type and bytes, an existing key opened through RegCreateKeyExW)
//   writes nothing.
// - Keys nest at most 512 levels below their root (ERROR_BAD_PATHNAME).
#pragma once

#include "device/types.h"

typedef DWORD REGSAM;

// Predefined root keys.
#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)

// Value types.
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u
#define REG_MULTI_SZ 7u

// Options of RegCreateKeyExW. Every key is kept in the device folder;
// volatile keys are not offered.
#define REG_OPTION_RESERVED 0x00000000u
#define REG_OPTION_NON_VOLATILE 0x00000000u

// Dispositions reported by RegCreateKeyExW.
#define REG_CREATED_NEW_KEY 0x00000001u
#define REG_OPENED_EXISTING_KEY 0x00000002u

// Access masks (accepted, not enforced).
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
#define KEY_NOTIFY 0x0010u
#define KEY_CREATE_LINK 0x0020u
#define KEY_READ 0x00020019u
#define KEY_WRITE 0x00020006u
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003Fu

// Opens `subKey` under `key`, creating every missing key on the way, and
// stores a new handle in *result (null on failure). *disposition, when not
// null, receives REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY. `reserved`,
// `keyClass`, `access` and `security` are ignored. `subKey` null or
// `result` null, or options other than REG_OPTION_NON_VOLATILE:
// ERROR_INVALID_PARAMETER.
LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR keyClass,
                            DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                            PHKEY result, LPDWORD disposition);

// Opens an existing `subKey` under `key` (null or empty: `key` itself) and
// stores a new handle in *result (null on failure). A missing key:
// ERROR_FILE_NOT_FOUND. `options` and `access` are ignored. `result` null:
// ERROR_INVALID_PARAMETER.
LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM access, PHKEY result);

// Reads the value `name` of `key`.
// - Missing value: ERROR_FILE_NOT_FOUND; nothing is written.
// - *type, when `type` is not null, receives the value's type.
// - `data` null: *size, when `size` is not null, receives the value's size.
// - `data` not null: `size` must not be null (ERROR_INVALID_PARAMETER) and
//   *size holds the buffer's size. When the value fits, it is copied and
//   *size becomes its size; when not, ERROR_MORE_DATA, *size becomes the
//   size needed and the buffer is left untouched.
// - `reserved` must be null (ERROR_INVALID_PARAMETER).
LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size);

// Stores `size` bytes of `data` as the value `name` of `key` with `type`,
// replacing any value of that name. REG_DWORD needs a size of exactly 4;
// `data` null with a size above 0: ERROR_INVALID_PARAMETER. `reserved` is
// ignored. The registry copies the data.
LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                           DWORD size);

// Closes a handle from RegCreateKeyExW or RegOpenKeyExW, writing the
// changes made through it (see above); the handle is closed even when that
// write fails. An unknown or already closed handle: ERROR_INVALID_HANDLE.
LONG WINAPI RegCloseKey(HKEY key);
