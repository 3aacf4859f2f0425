/*
 * Creates, inspects and closes thread handles the way device programs do, mostly under a simulated
 * clock. A test opens its ClockScope before it creates threads, and device time then moves when
 * the test calls advance, so a ten-second sleep need not be waited for. ReturnParameter and
 * SleepTenSeconds are the routines the threads run; what a routine returns comes back through
 * GetExitCodeThread.
 */
#include <gtest/gtest.h>

#include "device/kernel.h"
#include "kernel/clock.h"

namespace {

// The cast goes through uintptr_t because a pointer cannot be cast straight to a narrower integer
// on a 64-bit host.
DWORD WINAPI ReturnParameter(LPVOID p) {
  return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p));
}

DWORD WINAPI SleepTenSeconds(LPVOID) {
  Sleep(10000);
  return 21;
}

TEST(Handles, BadHandlesFailWithInvalidHandle) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  HANDLE bogus[] = {nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234567)};
  for (HANDLE h : bogus) {
    // Cleared before the call, so the code read afterwards is this call's own and not left over
    // from the one before.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    DWORD code;
    EXPECT_FALSE(GetExitCodeThread(h, &code));
  }
}

TEST(Handles, AClosedHandleStaysInvalid) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  HANDLE h = CreateThread(nullptr, 0, ReturnParameter, reinterpret_cast<LPVOID>(5), 0, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(h) & 3u, 0u);  // low bits stay free
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  HANDLE next = CreateThread(nullptr, 0, ReturnParameter, nullptr, 0, nullptr);
  EXPECT_NE(next, h);  // values are not reused
  CloseHandle(next);
}

TEST(Threads, ExitCodeIsStillActiveUntilTheRoutineReturns) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, SleepTenSeconds, nullptr, 0, &id);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  // One millisecond short of the sleep: 9999 of 10000 have passed, and the advance(1) below ends
  // it.
  ASSERT_TRUE(scope.get().advance(9999));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(scope.get().advance(1));
  ASSERT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 21u);
  // The thread is gone while its handle is still open; the open handle is what keeps the exit code
  // readable.
  EXPECT_EQ(scope.get().thread_count(), 0);
  CloseHandle(h);
}

TEST(Threads, EndThreadsReturnsOnceEveryDeviceThreadHasEnded) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  HANDLE threads[3];
  for (HANDLE& h : threads) h = CreateThread(nullptr, 0, SleepTenSeconds, nullptr, 0, nullptr);
  ASSERT_TRUE(scope.get().settle());
  EXPECT_EQ(scope.get().thread_count(), 3);
  // No device time passes: the halt ends their sleeps.
  scope.get().end_threads();
  EXPECT_EQ(scope.get().thread_count(), 0);
  for (HANDLE h : threads) {
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_NE(code, STILL_ACTIVE);
    CloseHandle(h);
  }
}

TEST(Threads, BadArgumentsAreRefused) {
  kernel::ClockScope scope(kernel::Clock::Mode::simulated);
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateThread(nullptr, 0, ReturnParameter, nullptr, 4 /* suspended */, nullptr),
            nullptr);
}

// The join puts SetLastError(7) before the last check, so a shared value would read 7 there
// instead of 42.
TEST(LastError, IsPerThread) {
  SetLastError(42);
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(7);
  }).join();
  EXPECT_EQ(GetLastError(), 42u);
}

}  // namespace
