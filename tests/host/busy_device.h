// Device threads that keep a simulated device busy, for the tests of what
// waits for it. Each runs until the flag its parameter points to (a
// std::atomic<bool>) is cleared.
#pragma once

#include <atomic>
#include <chrono>

#include "device/kernel.h"

namespace host::testing {

// Spins without a wait: the device never settles while it runs.
inline DWORD WINAPI spin_while(LPVOID flag) {
  while (static_cast<std::atomic<bool>*>(flag)->load()) {
  }
  return 0;
}

// 25 ms of host work after every 100 ms of device time: each step of an
// advance takes that long to settle.
inline DWORD WINAPI work_after_each_wake(LPVOID flag) {
  while (static_cast<std::atomic<bool>*>(flag)->load()) {
    Sleep(100);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(25);
    while (std::chrono::steady_clock::now() < until) {
    }
  }
  return 0;
}

}  // namespace host::testing
