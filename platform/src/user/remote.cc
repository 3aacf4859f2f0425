#include "user/remote.h"

#include <cstdint>
#include <mutex>
#include <set>

namespace user {
namespace {

std::mutex g_mutex;
std::shared_ptr<RemoteWindows> g_remote;  // guarded by g_mutex
std::set<uintptr_t> g_handed_out;  // remote handles FindWindowW returned; guarded by g_mutex

std::shared_ptr<RemoteWindows> current() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_remote;
}

}  // namespace

RemoteWindowsScope::RemoteWindowsScope(std::shared_ptr<RemoteWindows> remote) {
  std::lock_guard<std::mutex> lock(g_mutex);
  previous_ = std::move(g_remote);
  g_remote = std::move(remote);
}

RemoteWindowsScope::~RemoteWindowsScope() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_remote = std::move(previous_);
  g_handed_out.clear();
}

HWND remote_find_window(LPCWSTR class_name, LPCWSTR window_name) {
  // An atom means a class of this process; the other device cannot know it.
  if (class_name && IS_INTRESOURCE(class_name)) return nullptr;
  std::shared_ptr<RemoteWindows> remote = current();
  if (!remote) return nullptr;
  // Asked without the lock: the answer comes from another process.
  const HWND found = remote->find_window(class_name, window_name);
  if (!found) return nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_remote == remote) g_handed_out.insert(reinterpret_cast<uintptr_t>(found) & ~uintptr_t{1});
  return found;
}

bool remote_set_foreground(HWND window, BOOL* result) {
  std::shared_ptr<RemoteWindows> remote;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_remote || !g_handed_out.count(reinterpret_cast<uintptr_t>(window) & ~uintptr_t{1}))
      return false;
    remote = g_remote;
  }
  *result = remote->set_foreground(window) ? TRUE : FALSE;
  return true;
}

}  // namespace user
