#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/kernel.h"
#include "kernel/clock.h"
#include "kernel/threads.h"

namespace {

using kernel::Clock;

// What a set of sleeper threads saw: "id@tick" in the order they woke.
struct Trace {
  std::mutex mutex;
  std::vector<std::string> events;
  void add(const std::string& who) {
    std::lock_guard lock(mutex);
    events.push_back(who + "@" + std::to_string(GetTickCount()));
  }
};

struct Sleeper {
  const char* name;
  DWORD period;
  int rounds;
  Trace* trace;
};

DWORD WINAPI SleeperLoop(LPVOID p) {
  auto* s = static_cast<Sleeper*>(p);
  for (int i = 0; i < s->rounds; ++i) {
    Sleep(s->period);
    s->trace->add(s->name);
  }
  return 7;
}

class SimulatedClock : public ::testing::Test {
 protected:
  kernel::ClockScope scope{Clock::Mode::simulated};
  Clock& clock = scope.get();
};

TEST_F(SimulatedClock, SleepersWakeInTimeOrderAcrossThreads) {
  Trace trace;
  // No two wake-ups share a moment: threads woken together run in either order.
  Sleeper a{"a", 300, 2, &trace}, b{"b", 220, 3, &trace}, c{"c", 500, 1, &trace};
  HANDLE threads[] = {CreateThread(nullptr, 0, SleeperLoop, &a, 0, nullptr),
                      CreateThread(nullptr, 0, SleeperLoop, &b, 0, nullptr),
                      CreateThread(nullptr, 0, SleeperLoop, &c, 0, nullptr)};
  // Each step lands between wake-ups, so the trace order is exact.
  for (int step = 0; step < 7; ++step) ASSERT_TRUE(clock.advance(100));
  EXPECT_EQ(trace.events,
            (std::vector<std::string>{"b@220", "a@300", "b@440", "c@500", "a@600", "b@660"}));
  for (HANDLE h : threads) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(CloseHandle(h));
  }
}

TEST_F(SimulatedClock, OneAdvanceFiresEveryDeadlineInOrder) {
  Trace trace;
  Sleeper fast{"f", 30, 4, &trace}, slow{"s", 50, 2, &trace};
  HANDLE h1 = CreateThread(nullptr, 0, SleeperLoop, &fast, 0, nullptr);
  HANDLE h2 = CreateThread(nullptr, 0, SleeperLoop, &slow, 0, nullptr);
  ASSERT_TRUE(clock.advance(1000));
  EXPECT_EQ(trace.events,
            (std::vector<std::string>{"f@30", "s@50", "f@60", "f@90", "s@100", "f@120"}));
  EXPECT_EQ(clock.now(), 1000u);
  CloseHandle(h1);
  CloseHandle(h2);
}

struct Loop {
  DWORD period;
  int count = 0;
};

DWORD WINAPI CountForever(LPVOID p) {
  auto* loop = static_cast<Loop*>(p);
  for (;;) {
    Sleep(loop->period);
    ++loop->count;  // read by the test only while the device is settled
  }
}

TEST_F(SimulatedClock, AnHourOfTicksIsExact) {
  Loop timer{5000}, monitor{20000};
  CloseHandle(CreateThread(nullptr, 0, CountForever, &timer, 0, nullptr));
  CloseHandle(CreateThread(nullptr, 0, CountForever, &monitor, 0, nullptr));
  ASSERT_TRUE(clock.advance(3600 * 1000));
  EXPECT_EQ(timer.count, 720);
  EXPECT_EQ(monitor.count, 180);
  // The threads never return; the clock's end unwinds them.
}

TEST_F(SimulatedClock, AdvanceReturnsOnlyOnceTheDeviceIsIdle) {
  Loop loop{100};
  CloseHandle(CreateThread(nullptr, 0, CountForever, &loop, 0, nullptr));
  for (int i = 1; i <= 50; ++i) {
    ASSERT_TRUE(clock.advance(100));
    ASSERT_EQ(loop.count, i);
  }
}

TEST_F(SimulatedClock, SuspendHoldsDeviceThreadsUntilResume) {
  Loop loop{1000};
  CloseHandle(CreateThread(nullptr, 0, CountForever, &loop, 0, nullptr));
  ASSERT_TRUE(clock.advance(2000));
  EXPECT_EQ(loop.count, 2);
  clock.suspend();
  ASSERT_TRUE(clock.advance(10000));
  EXPECT_EQ(loop.count, 2);  // asleep: no tick while the device is down
  clock.resume();
  ASSERT_TRUE(clock.settle());
  EXPECT_EQ(loop.count, 3);  // the overdue wake-up comes once, not ten times
  ASSERT_TRUE(clock.advance(1000));
  EXPECT_EQ(loop.count, 4);
}

DWORD WINAPI WaitOnOther(LPVOID p) {
  auto* target = static_cast<HANDLE*>(p);
  const DWORD first = WaitForSingleObject(target[0], 500);
  const DWORD second = WaitForSingleObject(target[0], INFINITE);
  return first == WAIT_TIMEOUT && second == WAIT_OBJECT_0 ? GetTickCount() : 0;
}

DWORD WINAPI SleepASecond(LPVOID) {
  Sleep(1000);
  return 0;
}

TEST_F(SimulatedClock, WaitForSingleObjectTimesOutThenSeesTheEnd) {
  HANDLE target[1] = {CreateThread(nullptr, 0, SleepASecond, nullptr, 0, nullptr)};
  HANDLE waiter = CreateThread(nullptr, 0, WaitOnOther, target, 0, nullptr);
  ASSERT_TRUE(clock.advance(5000));
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(waiter, &code));
  EXPECT_EQ(code, 1000u);
  CloseHandle(waiter);
  CloseHandle(target[0]);
}

// A host thread (not the device's) sleeping on the simulated clock counts as
// running until it is back from its sleep: the advance that wakes it returns
// as soon as it is, not at the step's limit.
TEST_F(SimulatedClock, AnAdvanceWaitsForAHostSleeperToComeBack) {
  std::atomic<bool> back{false};
  std::thread sleeper([&] {
    Sleep(100);
    back = true;
  });
  // Steps of the clock until the sleeper is back (it may start its sleep
  // after many steps).
  const auto start = std::chrono::steady_clock::now();
  int slow_steps = 0;
  while (!back && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    const auto step = std::chrono::steady_clock::now();
    ASSERT_TRUE(clock.advance(50, std::chrono::seconds(3)));
    slow_steps += std::chrono::steady_clock::now() - step >= std::chrono::seconds(3);
  }
  EXPECT_EQ(slow_steps, 0);
  EXPECT_TRUE(back);
  sleeper.join();
}

DWORD WINAPI BlockForever(LPVOID) {
  Sleep(INFINITE);
  return 1;
}

TEST(ClockEnd, HaltUnwindsThreadsBlockedForever) {
  HANDLE h;
  {
    kernel::ClockScope scope(Clock::Mode::simulated);
    h = CreateThread(nullptr, 0, BlockForever, nullptr, 0, nullptr);
    ASSERT_TRUE(scope.get().settle());
    EXPECT_EQ(scope.get().thread_count(), 1);
  }  // the clock halts and waits for the thread to end
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(h);
}

std::atomic<bool> g_scope_gone{false};

// Busy, not waiting, while its clock's scope ends; waits only afterwards.
DWORD WINAPI BusyUntilTheScopeIsGone(LPVOID) {
  while (!g_scope_gone.load()) std::this_thread::yield();
  Sleep(INFINITE);
  return 1;
}

TEST(ClockEnd, AThreadBusyAtTheEndIsHaltedAtItsNextWait) {
  g_scope_gone = false;
  auto scope = std::make_unique<kernel::ClockScope>(Clock::Mode::simulated);
  HANDLE h = CreateThread(nullptr, 0, BusyUntilTheScopeIsGone, nullptr, 0, nullptr);
  std::thread ender([&] { scope.reset(); });
  // The scope has put the previous clock back (none) and is waiting for the
  // thread; only now does the thread wait.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (kernel::has_clock() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  g_scope_gone = true;
  EXPECT_FALSE(kernel::has_clock()) << "the scope never put the previous clock back";
  ender.join();
  DWORD code = 1;
  EXPECT_TRUE(GetExitCodeThread(h, &code));
  EXPECT_EQ(code, 0u);
  CloseHandle(h);
}

TEST(RealClock, SleepTakesAtLeastItsTime) {
  kernel::ClockScope scope(Clock::Mode::real);
  const DWORD start = GetTickCount();
  Sleep(15);
  EXPECT_GE(GetTickCount() - start, 15u);
  EXPECT_FALSE(scope.get().advance(10));  // only a simulated clock advances
}

}  // namespace
