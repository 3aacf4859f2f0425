#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/kernel.h"
#include "kernel/clock.h"
#include "kernel/threads.h"

namespace {

CRITICAL_SECTION g_section;  // zero-filled: ready without initialising
std::vector<std::string> g_trace;  // written only inside g_section

void note(const char* who) {
  g_trace.push_back(std::string(who) + "@" + std::to_string(GetTickCount()));
}

DWORD WINAPI HoldForASecond(LPVOID) {
  EnterCriticalSection(&g_section);
  EnterCriticalSection(&g_section);  // the owner may enter again
  note("holder in");
  Sleep(1000);
  LeaveCriticalSection(&g_section);
  // One leave undoes one enter, so the section is still held here and this note comes before the
  // waiter's.
  note("holder still in");
  LeaveCriticalSection(&g_section);
  return 0;
}

DWORD WINAPI WaitForTheSection(LPVOID) {
  // Lets the holder enter first, at tick 0, whichever thread starts running first.
  Sleep(10);
  EnterCriticalSection(&g_section);
  note("waiter in");
  LeaveCriticalSection(&g_section);
  return 0;
}

TEST(CriticalSection, AWaitingThreadCountsAsIdleAndGetsInOnRelease) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  g_trace.clear();
  HANDLE holder = CreateThread(nullptr, 0, HoldForASecond, nullptr, 0, nullptr);
  HANDLE waiter = CreateThread(nullptr, 0, WaitForTheSection, nullptr, 0, nullptr);
  // The waiter blocks on the section at 10 ms; the device must still settle.
  ASSERT_TRUE(scope.get().advance(500));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"holder in@0"}));
  // Reaches tick 1000: the holder wakes and leaves twice, and the waiter gets in at that same
  // tick.
  ASSERT_TRUE(scope.get().advance(500));
  EXPECT_EQ(g_trace,
            (std::vector<std::string>{"holder in@0", "holder still in@1000", "waiter in@1000"}));
  EXPECT_EQ(g_section.OwnerThread, 0u);
  CloseHandle(holder);
  CloseHandle(waiter);
}

DWORD WINAPI HoldForASecondFrom(LPVOID section) {
  EnterCriticalSection(static_cast<CRITICAL_SECTION*>(section));
  Sleep(1000);
  LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(section));
  return 0;
}

// A section still held when its thread's device scope ended is freed then,
// and only then: taken by another thread afterwards, it stays that
// thread's when a later scope of the first thread ends.
TEST(CriticalSection, ASectionHeldAtAScopesEndIsFreedOnce) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  {
    kernel::DeviceThreadScope first;
    EnterCriticalSection(&section);
  }
  EXPECT_EQ(section.OwnerThread, 0u);
  HANDLE holder = CreateThread(nullptr, 0, HoldForASecondFrom, &section, 0, nullptr);
  ASSERT_TRUE(scope.get().settle());
  const DWORD owner = section.OwnerThread;
  EXPECT_NE(owner, 0u);
  { kernel::DeviceThreadScope second; }
  EXPECT_EQ(section.OwnerThread, owner);
  ASSERT_TRUE(scope.get().advance(1000));
  EXPECT_EQ(WaitForSingleObject(holder, 0), static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_EQ(section.OwnerThread, 0u);
  CloseHandle(holder);
  DeleteCriticalSection(&section);
}

TEST(CriticalSection, LeaveByAThreadThatDoesNotOwnItChangesNothing) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  EnterCriticalSection(&section);
  std::thread([&] { LeaveCriticalSection(&section); }).join();
  EXPECT_EQ(section.OwnerThread, GetCurrentThreadId());
  // One leave is enough to free it, so the foreign call altered neither the owner nor the depth.
  LeaveCriticalSection(&section);
  EXPECT_EQ(section.OwnerThread, 0u);
  DeleteCriticalSection(&section);
}

// An owner that entered three times holds the section until its third
// leave.
TEST(CriticalSection, TheOwnerHoldsItUntilItsLastLeave) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (int i = 0; i < 3; ++i) EnterCriticalSection(&section);
  for (LONG left = 2; left >= 0; --left) {
    LeaveCriticalSection(&section);
    EXPECT_EQ(section.RecursionCount, left);
    EXPECT_EQ(section.OwnerThread, left > 0 ? GetCurrentThreadId() : 0u);
  }
  DeleteCriticalSection(&section);
}

}  // namespace

namespace {

CRITICAL_SECTION g_abandoned;

DWORD WINAPI EnterAndBlockForever(LPVOID) {
  EnterCriticalSection(&g_abandoned);
  Sleep(INFINITE);
  return 0;
}

TEST(CriticalSection, AThreadUnwoundByTheDeviceGoingDownReleasesItsSections) {
  {
    kernel::ClockScope scope(kernel::Clock::Mode::simulated);
    CloseHandle(CreateThread(nullptr, 0, EnterAndBlockForever, nullptr, 0, nullptr));
    // Without settling, the owner could be read before the thread has entered.
    ASSERT_TRUE(scope.get().settle());
    EXPECT_NE(g_abandoned.OwnerThread, 0u);
  }
  EXPECT_EQ(g_abandoned.OwnerThread, 0u);
  EnterCriticalSection(&g_abandoned);  // would block for good otherwise
  LeaveCriticalSection(&g_abandoned);
}

}  // namespace
