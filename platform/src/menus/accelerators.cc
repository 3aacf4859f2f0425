// Accelerator tables and TranslateAcceleratorW.
#include <mutex>
#include <unordered_map>
#include <vector>

#include "device/kernel.h"
#include "device/menus.h"
#include "device/resources.h"
#include "resources/accelerators.h"

namespace {

// The mutex guards both the map and `next`. Handle values rise by 4 from 0x50000 and are not
// reused after a table is destroyed.
struct Tables {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::vector<resources::Accelerator>> tables;
  uintptr_t next = 0x50000;
};

Tables& tables() {
  static Tables* t = new Tables;  // lives through static destruction
  return *t;
}

bool down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Alt must agree exactly for both kinds of entry: one without FALT does not fire while Alt is
// down. Control and Shift are compared only for virtual-key entries; a character entry is matched
// by the character alone.
bool matches(const resources::Accelerator& entry, const MSG& msg) {
  const bool alt = down(VK_MENU);
  if (((entry.flags & FALT) != 0) != alt) return false;
  if (entry.flags & FVIRTKEY) {
    if (msg.message != WM_KEYDOWN || msg.wParam != entry.key) return false;
    return ((entry.flags & FCONTROL) != 0) == down(VK_CONTROL) &&
           ((entry.flags & FSHIFT) != 0) == down(VK_SHIFT);
  }
  return msg.message == WM_CHAR && msg.wParam == entry.key;
}

}  // namespace

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE instance, LPCWSTR name) {
  HRSRC found = FindResourceW(instance, name, RT_ACCELERATOR);
  if (!found) return nullptr;  // FindResourceW set the error
  const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(instance, found)));
  const DWORD size = SizeofResource(instance, found);
  if (!data) return nullptr;
  auto decoded = resources::decode_accelerators({data, size});
  if (!decoded) {
    SetLastError(decoded.error().code());
    return nullptr;
  }
  // Decoding is finished before the lock is taken. Each load gets a handle of its own, even for
  // the same resource.
  Tables& t = tables();
  std::lock_guard<std::mutex> guard(t.mutex);
  const uintptr_t handle = t.next;
  t.next += 4;
  t.tables.emplace(handle, std::move(decoded.value()));
  return reinterpret_cast<HACCEL>(handle);
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL table) {
  Tables& t = tables();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (!t.tables.erase(reinterpret_cast<uintptr_t>(table))) {
    SetLastError(ERROR_INVALID_ACCEL_HANDLE);
    return FALSE;
  }
  return TRUE;
}

int WINAPI TranslateAcceleratorW(HWND window, HACCEL table, LPMSG msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  UINT command = 0;
  {
    Tables& t = tables();
    std::lock_guard<std::mutex> guard(t.mutex);
    auto it = t.tables.find(reinterpret_cast<uintptr_t>(table));
    if (it == t.tables.end()) {
      SetLastError(ERROR_INVALID_ACCEL_HANDLE);
      return 0;
    }
    // A bad table is reported before this test; other messages, and keys that match no entry,
    // return 0 with the last error left alone.
    if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return 0;
    bool found = false;
    for (const resources::Accelerator& entry : it->second) {
      // The first matching entry wins, so the order in the resource matters.
      if (matches(entry, *msg)) {
        command = entry.command;
        found = true;
        break;
      }
    }
    if (!found) return 0;
  }
  if (!IsWindow(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The table lock is released by now: the window procedure may call back into these functions,
  // and locking the mutex again on this thread would deadlock. The high word 1 marks an
  // accelerator, so command 0x65 arrives as 0x10065.
  SendMessageW(window, WM_COMMAND, MAKEWPARAM(command, 1), 0);
  return 1;
}
