// The kernel calls of device/kernel.h over the clock and the handle table.
#include <atomic>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "kernel/clock.h"
#include "kernel/handles.h"
#include "kernel/threads.h"

namespace kernel {
namespace {

// Kept per thread, so a failing call on one thread cannot overwrite the code another is about to
// read.
thread_local DWORD t_last_error = ERROR_SUCCESS;
// Zero means no id yet: run_thread stores the one CreateThread reserved, and other threads draw
// theirs on the first this_thread_id call.
thread_local DWORD t_thread_id = 0;
thread_local std::vector<void (*)()> t_at_end;

// The calling thread's at_thread_end cleanups, the last registered first.
void run_thread_end_cleanups() {
  // Each entry is popped before it is called, so a cleanup may register another through
  // at_thread_end: that one runs next, and none runs twice.
  while (!t_at_end.empty()) {
    void (*cleanup)() = t_at_end.back();
    t_at_end.pop_back();
    cleanup();
  }
}
std::atomic<DWORD> g_next_thread_id{0x100};

DWORD this_thread_id() {
  if (t_thread_id == 0) t_thread_id = g_next_thread_id.fetch_add(4);
  return t_thread_id;
}

// The caller holds the kernel lock. INFINITE must not be added as a number, so it maps to kNever;
// at time 1000, 250 ms gives 1250.
DeviceTime deadline_after(const Clock& clock, const Clock::Lock& lock, DWORD ms) {
  return ms == INFINITE ? kNever : clock.now_locked(lock) + ms;
}

// A thread as the program holds it: signalled once its routine returned.
class ThreadObject : public KernelObject {
 public:
  ThreadObject(Clock& clock, DWORD id) : clock(clock), id(id) {}
  Clock& clock;
  const DWORD id;
  // Written under the kernel lock; atomic so that GetExitCodeThread needs no
  // clock (the thread may outlive the device that ran it).
  std::atomic<bool> ended{false};
  std::atomic<DWORD> exit_code{STILL_ACTIVE};
  WaitList end_waiters;  // guarded by the kernel lock
};

// `self` is held by value, so the object outlives a CloseHandle made while the routine still runs.
void run_thread(std::shared_ptr<ThreadObject> self, LPTHREAD_START_ROUTINE start,
                LPVOID parameter) {
  Clock& clock = self->clock;
  clock.enter_thread();
  // Set before the routine starts, so GetCurrentThreadId inside it agrees with the id CreateThread
  // handed out.
  t_thread_id = self->id;
  DWORD code = 0;
  try {
    code = start(parameter);
  } catch (const ThreadHalted&) {
    code = 0;  // the device went down under the thread
  }
  release_sections_of_ending_thread();
  run_thread_end_cleanups();
  {
    Clock::Lock lock(clock.mutex());
    // The code is stored before `ended`, so whoever sees the thread ended reads its final code.
    // Both happen under the lock that waiters test `ended` with.
    self->exit_code = code;
    self->ended = true;
    clock.wake(lock, self->end_waiters);
  }
  clock.remove_thread();
}

}  // namespace

DeviceThreadScope::DeviceThreadScope() : clock_(clock()) {
  clock_.add_thread();
  clock_.enter_thread();
}

DeviceThreadScope::~DeviceThreadScope() {
  release_sections_of_ending_thread();
  run_thread_end_cleanups();
  clock_.remove_thread();
}

void at_thread_end(void (*cleanup)()) { t_at_end.push_back(cleanup); }

}  // namespace kernel

using kernel::Clock;

BOOL WINAPI CloseHandle(HANDLE object) {
  if (!kernel::remove_handle(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, DWORD, LPTHREAD_START_ROUTINE start,
                           LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
  // Any creation flag is refused, so a thread cannot be created suspended.
  if (start == nullptr || creationFlags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Clock& clock = kernel::clock();
  auto object =
      std::make_shared<kernel::ThreadObject>(clock, kernel::g_next_thread_id.fetch_add(4));
  // The creator counts the thread before it exists, so the clock already knows of it while the
  // host is still starting it. The catch below takes the count back.
  clock.add_thread();
  try {
    std::thread(kernel::run_thread, object, start, parameter).detach();
  } catch (const std::system_error&) {
    clock.remove_thread();
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = object->id;
  // The thread may have ended by now; `ended` stays set, so a wait on the new handle still finds
  // it.
  return kernel::insert_handle(object);
}

BOOL WINAPI GetExitCodeThread(HANDLE thread, LPDWORD exitCode) {
  auto object = kernel::lookup<kernel::ThreadObject>(thread);
  if (!object || exitCode == nullptr) {
    // The handle is judged first: a bad handle with a null pointer reports ERROR_INVALID_HANDLE.
    SetLastError(object ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = object->exit_code;
  return TRUE;
}

DWORD WINAPI GetCurrentThreadId(void) { return kernel::this_thread_id(); }

void WINAPI Sleep(DWORD milliseconds) {
  Clock& clock = kernel::clock();
  Clock::Lock lock(clock.mutex());
  kernel::WaitList nobody;
  // The list is private and the condition is never true, so the deadline is what ends the sleep.
  clock.wait(lock, nobody, kernel::deadline_after(clock, lock, milliseconds), [] { return false; });
  if (milliseconds == 0) {
    lock.unlock();
    std::this_thread::yield();
  }
}

DWORD WINAPI WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  // Only threads can be waited for; a handle to another kind of object fails here too. The shared
  // pointer keeps `end_waiters` alive if the handle is closed during the wait.
  auto thread = kernel::lookup<kernel::ThreadObject>(object);
  if (!thread) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  Clock& clock = thread->clock;
  Clock::Lock lock(clock.mutex());
  const bool ended =
      clock.wait(lock, thread->end_waiters, kernel::deadline_after(clock, lock, milliseconds),
                 [&] { return thread->ended.load(); });
  return ended ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
}

// The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(kernel::clock().now()); }

void WINAPI GetLocalTime(LPSYSTEMTIME time) {
  if (time) *time = kernel::clock().local_time();
}

DWORD WINAPI GetLastError(void) { return kernel::t_last_error; }

void WINAPI SetLastError(DWORD error) { kernel::t_last_error = error; }
