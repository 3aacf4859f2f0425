// Critical sections over the device clock. The section's fields are read
// and written only under the kernel lock; the threads waiting for a section
// wait on a list kept here by the section's address, so the program's
// record stays the plain two words it declares.
#include <algorithm>
#include <map>
#include <vector>

#include "device/kernel.h"
#include "kernel/clock.h"
#include "kernel/threads.h"

namespace {

// The sections this thread owns, so that a thread that ends (or is unwound
// when the device halts) inside one does not leave it locked for good.
thread_local std::vector<CRITICAL_SECTION*> t_owned;

// Guarded by the kernel lock. An entry is made when a thread first waits for
// a section and then kept: the program's sections live as long as it does.
std::map<const CRITICAL_SECTION*, kernel::WaitList>& waiting() {
  static std::map<const CRITICAL_SECTION*, kernel::WaitList> lists;
  return lists;
}

}  // namespace

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  kernel::Clock::Lock lock(kernel::clock().mutex());
  section->OwnerThread = 0;
  section->RecursionCount = 0;
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION) {}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  const DWORD me = GetCurrentThreadId();
  kernel::Clock& clock = kernel::clock();
  kernel::Clock::Lock lock(clock.mutex());
  if (section->OwnerThread != 0 && section->OwnerThread != me) {
    kernel::WaitList& list = waiting()[section];
    clock.wait(lock, list, kernel::kNever, [&] { return section->OwnerThread == 0; });
  }
  if (section->OwnerThread == 0) t_owned.push_back(section);
  section->OwnerThread = me;
  ++section->RecursionCount;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION section) {
  if (section == nullptr) return;
  kernel::Clock& clock = kernel::clock();
  kernel::Clock::Lock lock(clock.mutex());
  if (section->OwnerThread != GetCurrentThreadId()) return;
  if (--section->RecursionCount > 0) return;
  section->OwnerThread = 0;
  t_owned.erase(std::remove(t_owned.begin(), t_owned.end(), section), t_owned.end());
  const auto it = waiting().find(section);
  if (it != waiting().end()) clock.wake(lock, it->second);
}

namespace kernel {

void release_sections_of_ending_thread() {
  if (t_owned.empty()) return;
  Clock& clock = kernel::clock();
  Clock::Lock lock(clock.mutex());
  for (CRITICAL_SECTION* section : t_owned) {
    section->OwnerThread = 0;
    section->RecursionCount = 0;
    const auto it = waiting().find(section);
    if (it != waiting().end()) clock.wake(lock, it->second);
  }
  t_owned.clear();
}

}  // namespace kernel
