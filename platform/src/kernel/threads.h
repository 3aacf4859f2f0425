// Device threads behind CreateThread, and the scope through which the host
// turns one of its own threads into a device thread (the program's main
// thread).
#pragma once

#include "kernel/clock.h"

namespace kernel {

// Makes the calling host thread a device thread of the installed clock for
// the scope's lifetime, so the clock waits for it to block before moving on.
class DeviceThreadScope {
 public:
  DeviceThreadScope();
  ~DeviceThreadScope();
  DeviceThreadScope(const DeviceThreadScope&) = delete;
  DeviceThreadScope& operator=(const DeviceThreadScope&) = delete;

 private:
  Clock& clock_;
};

// Frees the critical sections the calling thread still owns; run as a
// device thread ends, however it ends.
void release_sections_of_ending_thread();

// Runs `cleanup` as the calling device thread ends, before the thread is
// signalled: what another module keeps for the thread (its windows, the
// messages sent to them) is gone by the time whoever waits for the thread
// goes on, which thread-local destructors, run after that, could not
// promise.
void at_thread_end(void (*cleanup)());

}  // namespace kernel
