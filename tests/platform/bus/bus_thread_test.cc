// The bus module against a private dbus-daemon of the test's own: a
// connection's thread serving calls, running posted work in order, waking
// for it, ending cleanly, and the line a failed step is said in.
#include "bus/bus_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/power/mock_bus.h"

namespace {

using std::chrono::seconds;

// Drives a bus::BusThread over connections to a daemon that lives as long as the fixture. A test
// takes a thread from Make(), adds what it serves while the thread is not yet running, calls
// start(), then hands it work through post() and learns the outcome through promises, atomics or a
// second plain connection. Destroying the thread is part of what is tested: queued work has run by
// the time that returns, unless the bus was lost. Locals that posted work captures by reference
// therefore have to outlive the thread.
class BusThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test's body from running, so no test sees an empty address.
    if (bus_.address().empty()) GTEST_SKIP() << "no dbus-daemon to run a private bus";
  }
  // Hands back a thread that is not started. EXPECT records a failure without leaving the
  // function, so a failed step returns null and callers assert on the result first.
  std::unique_ptr<bus::BusThread> Make() {
    auto connection = bus::open_system(bus_.address());
    EXPECT_TRUE(connection) << connection.error().message();
    if (!connection) return nullptr;
    auto thread = bus::BusThread::make(std::move(connection).value(), "test bus");
    EXPECT_TRUE(thread);
    return thread ? std::move(thread).value() : nullptr;
  }

  power_testing::PrivateBus bus_;
};

TEST_F(BusThreadTest, PostedWorkRunsOnTheBusThreadInOrderAndBeforeTheEnd) {
  // Neither container has a lock: only the posted work writes them, and the test reads them after
  // the inner scope has destroyed the thread.
  std::vector<int> order;
  std::set<std::thread::id> threads;
  {
    auto thread = Make();
    ASSERT_TRUE(thread);
    thread->start("test bus", {});
    for (int i = 0; i < 200; ++i)
      thread->post([&, i] {
        // The number is captured by value, since the loop moves on while the work waits.
        order.push_back(i);
        threads.insert(std::this_thread::get_id());
      });
    // Work posted from the bus thread itself comes after what is queued.
    thread->post([&] { thread->post([&] { order.push_back(-1); }); });
  }
  // 200 numbered items and the nested one. The nested post may come after the destructor has
  // begun, so the end must also run work that queued work adds.
  ASSERT_EQ(order.size(), 201u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_EQ(order.back(), -1);
  // One id, and not the test's own: the destructor leaves no remaining work to its caller.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST_F(BusThreadTest, AnIdleThreadWakesForWork) {
  auto thread = Make();
  ASSERT_TRUE(thread);
  thread->start("test bus", {});
  // Several rounds, because a wake-up has to work again after an earlier one was consumed.
  for (int round = 0; round < 3; ++round) {
    std::promise<void> ran;
    thread->post([&] { ran.set_value(); });
    // Nothing arrives on the bus meanwhile: only the wake-up runs it.
    EXPECT_EQ(ran.get_future().wait_for(seconds(10)), std::future_status::ready) << round;
  }
}

// Runs on the bus thread; `calls` is the pointer given with the vtable. A negative return makes
// sd-bus answer the caller with an error.
int Echo(sd_bus_message* m, void* calls, sd_bus_error*) {
  static_cast<std::atomic<int>*>(calls)->fetch_add(1);
  const char* text = nullptr;
  if (const int r = sd_bus_message_read(m, "s", &text); r < 0) return r;
  return sd_bus_reply_method_return(m, "s", text);
}

const sd_bus_vtable kEchoVtable[] = {
    SD_BUS_VTABLE_START(0), SD_BUS_METHOD("Echo", "s", "s", Echo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END};

TEST_F(BusThreadTest, ServesCallsWhileOtherThreadsPost) {
  auto thread = Make();
  ASSERT_TRUE(thread);
  std::atomic<int> calls{0};
  // Added before start(), while no other thread uses the connection: an sd-bus connection is not
  // made for use by two threads at once.
  ASSERT_GE(sd_bus_add_object_vtable(thread->bus(), nullptr, "/test", "org.kestrune.Test",
                                     kEchoVtable, &calls),
            0);
  const char* unique = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(thread->bus(), &unique), 0);
  // Copied, because the string behind `unique` belongs to the connection.
  const std::string name = unique;
  thread->start("test bus", {});
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (int i = 0; i < 2000; ++i) thread->post([&] { posted.fetch_add(1); });
  });
  sd_bus* client = power_testing::connect(bus_.address());
  ASSERT_NE(client, nullptr);
  for (int i = 0; i < 20; ++i) {
    bus::CallError error;
    sd_bus_message* raw = nullptr;
    const std::string text = "call " + std::to_string(i);
    const int r = sd_bus_call_method(client, name.c_str(), "/test", "org.kestrune.Test", "Echo",
                                     error.get(), &raw, "s", text.c_str());
    ASSERT_GE(r, 0) << error.text(r);
    bus::Message reply(raw);
    const char* answer = nullptr;
    ASSERT_GE(sd_bus_message_read(raw, "s", &answer), 0);
    // `answer` points into the reply message, so it is compared while `reply` is still in scope.
    EXPECT_EQ(std::string(answer), text);
  }
  // The poster uses `thread`, so it has to finish before the reset below.
  poster.join();
  sd_bus_flush_close_unref(client);
  EXPECT_EQ(calls, 20);
  // The reset runs what is still queued; only then is the count of posted work final.
  thread.reset();
  EXPECT_EQ(posted, 2000);
}

int TimedOut(sd_bus_message* reply, void* ended, sd_bus_error*) {
  static_cast<std::promise<std::string>*>(ended)->set_value(
      sd_bus_message_is_method_error(reply, nullptr) ? sd_bus_message_get_error(reply)->name
                                                     : "an answer");
  return 0;
}

// A call nobody answers ends at its own timeout (the thread wakes for it,
// with nothing else arriving), and the thread goes on serving.
TEST_F(BusThreadTest, ACallNobodyAnswersEndsAtItsTimeout) {
  // The name must belong to a live connection: for an unknown one the daemon would answer with an
  // error at once, and no timeout would be reached.
  sd_bus* silent = power_testing::connect(bus_.address());  // never reads its bus
  ASSERT_NE(silent, nullptr);
  const char* unique = nullptr;
  ASSERT_GE(sd_bus_get_unique_name(silent, &unique), 0);
  const std::string name = unique;
  auto thread = Make();
  ASSERT_TRUE(thread);
  thread->start("test bus", {});
  std::promise<std::string> ended;
  sd_bus_slot* slot = nullptr;
  thread->post([&] {
    sd_bus_message* raw = nullptr;
    ASSERT_GE(sd_bus_message_new_method_call(thread->bus(), &raw, name.c_str(), "/test",
                                             "org.kestrune.Test", "Echo"),
              0);
    bus::Message call(raw);
    // The timeout is in microseconds: 100000 is 0.1 s, far inside the 10 s the test waits.
    ASSERT_GE(sd_bus_call_async(thread->bus(), &slot, call.get(), TimedOut, &ended, 100000), 0);
  });
  auto said = ended.get_future();
  ASSERT_EQ(said.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_EQ(said.get(), "org.freedesktop.DBus.Error.NoReply");
  std::promise<void> ran;
  thread->post([&] {
    // The slot is set and released in posted work, so one thread alone touches it until the end.
    sd_bus_slot_unref(slot);
    ran.set_value();
  });
  EXPECT_EQ(ran.get_future().wait_for(seconds(10)), std::future_status::ready);
  thread.reset();
  sd_bus_flush_close_unref(silent);
}

TEST_F(BusThreadTest, ALostBusIsSaidOnceAndTheEndStillComes) {
  auto thread = Make();
  ASSERT_TRUE(thread);
  std::promise<kernel::Error> lost;
  std::atomic<int> losses{0};
  thread->start("test bus", [&](const kernel::Error& error) {
    // A promise can be set only once; a second report must raise the count and not throw here.
    if (losses.fetch_add(1) == 0) lost.set_value(error);
  });
  bus_.stop();
  auto said = lost.get_future();
  ASSERT_EQ(said.wait_for(seconds(10)), std::future_status::ready);
  const kernel::Error error = said.get();
  EXPECT_NE(error.code(), static_cast<DWORD>(ERROR_SUCCESS));
  // Which step notices the loss depends on what the thread was doing when the daemon stopped.
  EXPECT_TRUE(error.message().starts_with("failed to process the bus: ") ||
              error.message().starts_with("failed to wait on the bus: "))
      << error.message();
  // Work for a connection that is gone is dropped, and the end does not
  // wait for it.
  std::atomic<bool> ran{false};
  thread->post([&] { ran = true; });
  thread.reset();
  EXPECT_FALSE(ran);
  // Counted after the thread has ended, when no late report can follow.
  EXPECT_EQ(losses, 1);
}

TEST_F(BusThreadTest, AFailedStepIsSaidOnceWithItsName) {
  auto thread = Make();
  ASSERT_TRUE(thread);
  const sd_bus_error peer =
      SD_BUS_ERROR_MAKE_CONST("org.kestrune.Test.Error", "refused\x1b[2J here");
  testing::internal::CaptureStderr();
  // check() hands back the result it was given, failed or not. The second failure of the same step
  // prints nothing, even with another errno, and 0 and 1 are both successes.
  EXPECT_EQ(thread->check(-EACCES, "add match for NameOwnerChanged"), -EACCES);
  EXPECT_EQ(thread->check(-ENOENT, "add match for NameOwnerChanged"), -ENOENT);
  EXPECT_EQ(thread->check(0, "emit NewIcon"), 0);
  EXPECT_EQ(thread->check(1, "emit NewIcon"), 1);
  // With the peer's error given, its text replaces the one for EIO.
  EXPECT_EQ(thread->check(-EIO, "call Notify", &peer), -EIO);
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string program = program_invocation_short_name;
  // The bus's own message before the errno's; what a peer wrote comes
  // escaped, on one line.
  EXPECT_EQ(said, program +
                      ": test bus: failed to add match for NameOwnerChanged: Permission denied\n" +
                      program + ": test bus: failed to call Notify: refused\\x1B[2J here\n");
}

TEST(Bus, AStepsErrorNamesItAndKeepsTheErrnosCode) {
  // Takes the negative errno as sd-bus returns it: -EACCES gives both the access-denied code and
  // the text after the colon.
  const kernel::Error e = bus::step_failed("request the name org.x", -EACCES);
  EXPECT_EQ(e.code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(e.message(), "failed to request the name org.x: Permission denied");
}

TEST(Bus, AnUnreachableBusIsTheReasonAlone) {
  // The missing socket path fails with ENOENT, which becomes the file-not-found code; no step's
  // name precedes the text.
  const auto connection = bus::open_system("unix:path=/nonexistent/kestrune-bus");
  ASSERT_FALSE(connection);
  EXPECT_EQ(connection.error().code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(connection.error().message(), "No such file or directory");
}

}  // namespace
