/*
 * Maps handle values to shared kernel objects in one process-wide table under its own mutex, so a
 * lookup returns a shared reference that keeps the object alive even if another thread removes the
 * handle meanwhile.
 */
#include "kernel/handles.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kernel {
namespace {

struct HandleTable {
  std::mutex mutex;
  uintptr_t next = 0x1000;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
};

HandleTable& table() {
  static HandleTable instance;
  return instance;
}

}  // namespace

HANDLE insert_handle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  const uintptr_t value = t.next;
  // The counter only moves up, so handles run 0x1000, 0x1004, 0x1008 and removal frees no value
  // for reuse.
  t.next += 4;
  t.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> lookup_handle(HANDLE handle) {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  const auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second;
}

bool remove_handle(HANDLE handle) {
  std::shared_ptr<KernelObject> doomed;  // destroyed outside the lock
  HandleTable& t = table();
  // Declared after `doomed`, so it unlocks first: an object whose destructor calls back into the
  // table would otherwise deadlock on this non-recursive mutex.
  std::lock_guard lock(t.mutex);
  const auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.objects.end()) return false;
  doomed = std::move(it->second);
  t.objects.erase(it);
  return true;
}

size_t open_handle_count() {
  HandleTable& t = table();
  std::lock_guard lock(t.mutex);
  return t.objects.size();
}

}  // namespace kernel
