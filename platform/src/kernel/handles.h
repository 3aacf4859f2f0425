// The device's handle table: kernel objects the program holds by HANDLE.
//
// Handle values are never reused within a run, so a stale handle stays
// invalid instead of naming a newer object. Values are multiples of 4.
// Thread-safe.
#pragma once

#include <memory>

#include "device/types.h"

namespace kernel {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Enters `object` into the table and returns its new handle.
HANDLE insert_handle(std::shared_ptr<KernelObject> object);

// The object behind `handle`, or null for an unknown or closed handle.
std::shared_ptr<KernelObject> lookup_handle(HANDLE handle);

// The object behind `handle` when it is a T, else null.
template <class T>
std::shared_ptr<T> lookup(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(lookup_handle(handle));
}

// Removes `handle`; the object lives on while others hold it. False when
// the handle was not in the table.
bool remove_handle(HANDLE handle);

// How many handles are open: what a test watches to see that a program
// closes what it opens.
size_t open_handle_count();

}  // namespace kernel
