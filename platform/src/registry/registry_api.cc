// The calls of device/registry.h, on the installed registry.
#include "device/registry.h"
#include "registry/registry.h"

// The unnamed parameters are ignored, so access mask, key class and security attributes have no
// effect here. With no registry installed the call fails with ERROR_INVALID_HANDLE instead of
// going through a null pointer.
LONG WINAPI RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR /*keyClass*/,
                            DWORD options, REGSAM /*access*/, LPSECURITY_ATTRIBUTES /*security*/,
                            PHKEY result, LPDWORD disposition) {
  registry::Registry* r = registry::installed();
  if (r == nullptr) {
    // Gives the caller a defined null key on this path even if it ignores the return code;
    // *disposition is left untouched.
    if (result != nullptr) *result = nullptr;
    return ERROR_INVALID_HANDLE;
  }
  return r->create_key(key, subKey, options, result, disposition);
}

// Ignores options as well as the access mask, unlike RegCreateKeyExW, which passes its options on.
LONG WINAPI RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM /*access*/,
                          PHKEY result) {
  registry::Registry* r = registry::installed();
  if (r == nullptr) {
    if (result != nullptr) *result = nullptr;
    return ERROR_INVALID_HANDLE;
  }
  return r->open_key(key, subKey, result);
}

LONG WINAPI RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                             LPDWORD size) {
  // Without a registry, *type, *data and *size keep whatever the caller had in them.
  registry::Registry* r = registry::installed();
  return r == nullptr ? ERROR_INVALID_HANDLE
                      : r->query_value(key, name, reserved, type, data, size);
}

LONG WINAPI RegSetValueExW(HKEY key, LPCWSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                           DWORD size) {
  registry::Registry* r = registry::installed();
  return r == nullptr ? ERROR_INVALID_HANDLE : r->set_value(key, name, type, data, size);
}

LONG WINAPI RegCloseKey(HKEY key) {
  registry::Registry* r = registry::installed();
  return r == nullptr ? ERROR_INVALID_HANDLE : r->close_key(key);
}
