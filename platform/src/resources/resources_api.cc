// The resource calls of device/resources.h over the installed module.
#include <algorithm>

#include "device/kernel.h"
#include "device/resources.h"
#include "resources/module.h"

using resources::Module;

namespace {

// The module a call names, or null with the last error set.
const Module* module_or_fail(HMODULE instance) {
  // Checked first because module_for also returns null with nothing installed, and the two cases
  // set different errors.
  if (!resources::installed_module()) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  const Module* module = resources::module_for(instance);
  if (!module) SetLastError(ERROR_INVALID_HANDLE);
  return module;
}

}  // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
  // Any name is refused; only null, meaning the program itself, gives a handle.
  if (moduleName != nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  const Module* module = resources::installed_module();
  if (!module) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  return module->handle();
}

HRSRC WINAPI FindResourceW(HMODULE instance, LPCWSTR name, LPCWSTR type) {
  const Module* module = module_or_fail(instance);
  if (!module) return nullptr;
  // Needed before from_api, whose precondition is a pointer that is not null.
  if (!name || !type) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  bool type_found = false;
  const resources::Entry* entry = module->find(resources::ResourceId::from_api(type),
                                               resources::ResourceId::from_api(name), &type_found);
  if (!entry) {
    SetLastError(type_found ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
  }
  // The handle is the entry's address inside the module, so it holds only while that module
  // exists. LoadResource and SizeofResource look it up by address.
  return reinterpret_cast<HRSRC>(const_cast<resources::Entry*>(entry));
}

HGLOBAL WINAPI LoadResource(HMODULE instance, HRSRC resource) {
  const Module* module = module_or_fail(instance);
  if (!module) return nullptr;
  const resources::Entry* entry = module->entry_by_address(resource);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Casts const away only to fit the return type: the bytes are the module's own and must not be
  // written to.
  return const_cast<uint8_t*>(entry->data.data());
}

LPVOID WINAPI LockResource(HGLOBAL data) {
  const Module* module = resources::installed_module();
  // There is no instance argument, so the pointer must be the start of an entry's data in the
  // installed module.
  if (!module || !data || !module->entry_by_data(data)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return data;
}

DWORD WINAPI SizeofResource(HMODULE instance, HRSRC resource) {
  const Module* module = module_or_fail(instance);
  if (!module) return 0;
  const resources::Entry* entry = module->entry_by_address(resource);
  if (!entry) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // An empty resource also gives 0, but without setting the last error.
  return static_cast<DWORD>(entry->data.size());
}

int WINAPI LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int bufferMax) {
  if (!buffer || bufferMax < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const Module* module = module_or_fail(instance);
  const std::wstring* text = module ? module->string(id) : nullptr;
  // The output is written before errors are returned, so a failed lookup leaves a null pointer or
  // an empty string. With bufferMax 0 the buffer receives a pointer into the module instead of a
  // copy.
  if (bufferMax == 0) {
    *reinterpret_cast<LPCWSTR*>(buffer) = text ? text->c_str() : nullptr;
  } else {
    // One place is kept for the terminator: 8 characters with bufferMax 5 copy 4 and return 4.
    const size_t count = text ? std::min(text->size(), static_cast<size_t>(bufferMax) - 1) : 0;
    if (text) std::copy_n(text->data(), count, buffer);
    buffer[count] = L'\0';
  }
  // module_or_fail has already set the last error, which must not be overwritten below.
  if (!module) return 0;
  if (!text) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  return bufferMax == 0
             ? static_cast<int>(text->size())
             : static_cast<int>(std::min(text->size(), static_cast<size_t>(bufferMax) - 1));
}
