// The event log on a simulated device: time stamps, roll-over by size, the
// failure boxes, and several threads logging at once.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/core/app_device.h"
#include "core/app_state.h"
#include "log/event_log.h"

namespace app_test {
namespace {

// The fixture pins the simulated clock, so whole log files can be compared byte for byte with
// literal text.
class EventLog : public AppDevice {
 protected:
  void SetUp() override {
    AppDevice::SetUp();
    // 1 March 2026, 14:05:09: every field below ten, to show no padding.
    SYSTEMTIME time = {2026, 3, 0, 1, 14, 5, 9, 0};
    // SYSTEMTIME puts the day of the week between month and day: the 0 is Sunday, the 1 the day of
    // the month.
    clock().set_local_time(time);
  }
  std::string Current() { return ReadRootFile("kestrune.txt"); }
  std::string Previous() { return ReadRootFile("kestrune.prev.txt"); }
};

// The time set in SetUp as a stamp; the two must change together.
const char kStamp[] = "3/1/2026 14:5:9 > ";

TEST_F(EventLog, TheFirstLineCreatesTheLogWithAStampWithoutLeadingZeros) {
  LogEvent("Device on batteries\n");
  EXPECT_EQ(Current(), std::string(kStamp) + "Device on batteries\n");
  EXPECT_FALSE(RootFileExists("kestrune.prev.txt"));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(EventLog, TheStampIsTheLocalTimeOfTheCall) {
  SYSTEMTIME time = {2026, 12, 0, 31, 0, 0, 0, 0};
  clock().set_local_time(time);
  // 61000 ms past midnight gives 0:1:1, so the stamp has to follow the running clock, not the
  // moment it was set.
  clock().advance(61000);
  LogEvent("x\n");
  EXPECT_EQ(Current(), "12/31/2026 0:1:1 > x\n");
}

struct RollCase {
  const char* what;
  LONG log_size;  // kB
  std::string current, previous;  // before the call; previous "" : none
  std::string want_current, want_previous;  // want_previous "": none
};

TEST_F(EventLog, RollsOverOnlyBeyondTheLimit) {
  const std::string line = std::string(kStamp) + "new\n";
  const std::string full = std::string(1023, 'a') + "\n";
  // The limit is the kB value times 1024 in 32 bits, and only a size above it rolls: 1024 bytes
  // stay at limit 1, 1025 roll, and an empty log stays even at limit 0. 4194304 * 1024 is 2^32 and
  // wraps to 0; one kB more wraps to 1024. The "b" case also shows that a log is moved as it
  // stands, with no line feed added.
  const RollCase cases[] = {
      {"limit 0 rolls anything", 0, "old\n", "", line, "old\n"},
      {"limit 0, empty log stays", 0, "", "", line, ""},
      {"previous log replaced", 0, "old\n", "older\n", line, "old\n"},
      {"exactly the limit stays", 1, full, "", full + line, ""},
      {"one past the limit rolls", 1, full + "b", "", line, full + "b"},
      {"4194304 kB wraps to 0", 4194304, "old\n", "", line, "old\n"},
      {"4194305 kB wraps to 1", 4194305, full, "", full + line, ""},
      {"default limit", 1000, "old\n", "", "old\n" + line, ""},
  };
  for (const RollCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one device, so files from the case before must go; remove accepts a missing
    // file.
    fs::remove(Root() / "kestrune.txt");
    fs::remove(Root() / "kestrune.prev.txt");
    WriteRootFile("kestrune.txt", c.current);
    if (!c.previous.empty()) WriteRootFile("kestrune.prev.txt", c.previous);
    Settings.LogSize = c.log_size;
    LogEvent("new\n");
    EXPECT_EQ(Current(), c.want_current);
    // Checked apart from the contents, because an empty text alone would not tell a missing file
    // from an empty one.
    EXPECT_EQ(RootFileExists("kestrune.prev.txt"), !c.want_previous.empty());
    EXPECT_EQ(Previous(), c.want_previous);
  }
  EXPECT_TRUE(Boxes().empty());
}

// A full disk (or a crash) can leave the last line without its line feed;
// the next line still starts on a line of its own.
TEST_F(EventLog, ALineCutShortIsNeverGluedToTheNext) {
  const std::string cut = std::string(kStamp) + "Device on batt";
  // Both starts must end in the same text: a line feed is added after the cut line, but no second
  // one after the whole line.
  for (const char* log_end : {"", "\n"}) {
    SCOPED_TRACE(*log_end ? "whole" : "cut");
    WriteRootFile("kestrune.txt", cut + log_end);
    LogEvent("Device work up\n");
    EXPECT_EQ(Current(), cut + "\n" + kStamp + "Device work up\n");
  }
  EXPECT_TRUE(Boxes().empty());
}

// At limit 0 "two" moves "one" out, then "three" moves "two" over it, so only the last two lines
// survive.
TEST_F(EventLog, ALogAtTheLimitRollsAtTheNextLine) {
  Settings.LogSize = 0;
  LogEvent("one\n");
  LogEvent("two\n");
  LogEvent("three\n");
  EXPECT_EQ(Previous(), std::string(kStamp) + "two\n");
  EXPECT_EQ(Current(), std::string(kStamp) + "three\n");
}

TEST_F(EventLog, ALogHeldOpenElsewhereGivesTheThreeBoxesInOrder) {
  WriteRootFile("kestrune.txt", "old\n");
  // Share mode 0 refuses every other open while this handle lives, so measuring, moving and
  // appending each fail in turn.
  HANDLE held = CreateFileW(L"\\kestrune.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ResetBoxes(IDOK);
  LogEvent("lost\n");
  // Closed before the assertions, since a failed ASSERT returns at once and would leave the log
  // locked.
  CloseHandle(held);

  std::vector<ShownBox> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].text,
            L"Can't get kestrune.txt size, may overflow!, manually delete to correct");
  EXPECT_EQ(boxes[1].text,
            L"Can't move logfile kestrune.txt, may overflow!, manually move to correct");
  EXPECT_EQ(boxes[2].text, L"Can't Write Debug file kestrune.txt");
  for (const ShownBox& box : boxes) {
    EXPECT_EQ(box.caption, L"Kestrune");
    EXPECT_EQ(box.type, 0x40u);
  }
  EXPECT_EQ(Current(), "old\n");
}

TEST_F(EventLog, AFailedMoveStillAppendsToTheCurrentLog) {
  Settings.LogSize = 0;
  WriteRootFile("kestrune.txt", "old\n");
  // The size can still be read here, so the move is the only step that fails and one box is
  // expected.
  fs::create_directories(Root() / "kestrune.prev.txt");  // a folder cannot be deleted
  ResetBoxes(IDOK);
  LogEvent("new\n");
  std::vector<ShownBox> boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            L"Can't move logfile kestrune.txt, may overflow!, manually move to correct");
  EXPECT_EQ(Current(), "old\n" + std::string(kStamp) + "new\n");
}

// Threads get a pointer to this, so it must outlive them.
struct Writer {
  int index;
  int lines;
};

DWORD WINAPI WriteLines(LPVOID parameter) {
  const Writer* writer = static_cast<const Writer*>(parameter);
  for (int i = 0; i < writer->lines; ++i) {
    char text[64];
    snprintf(text, sizeof text, "writer %d line %03d ..........\n", writer->index, i);
    LogEvent(text);
  }
  return 0;
}

// Every call measures the log with an exclusive open; overlapping calls must
// neither see each other's open (a spurious size box and roll-over) nor
// interleave their lines.
TEST_F(EventLog, ThreadsLoggingAtOnceLoseAndTearNoLineAndNeverRoll) {
  // 240 lines of 47 bytes are about 11 kB, far below the 1000 kB default, so a roll-over could
  // only come from a failed measurement.
  constexpr int kWriters = 4, kLines = 60;
  Writer writers[kWriters];
  HANDLE threads[kWriters];
  for (int w = 0; w < kWriters; ++w) {
    writers[w] = {w, kLines};
    threads[w] = CreateThread(nullptr, 0, WriteLines, &writers[w], 0, nullptr);
    ASSERT_NE(threads[w], nullptr);
  }
  ASSERT_TRUE(clock().settle());
  for (HANDLE thread : threads) {
    // Starting from STILL_ACTIVE makes a failed query fail the check too, as WriteLines returns 0.
    DWORD code = STILL_ACTIVE;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(thread);
  }

  EXPECT_TRUE(Boxes().empty());
  EXPECT_FALSE(RootFileExists("kestrune.prev.txt"));
  std::set<std::string> want;
  for (int w = 0; w < kWriters; ++w)
    for (int i = 0; i < kLines; ++i) {
      char text[96];
      snprintf(text, sizeof text, "%swriter %d line %03d ..........", kStamp, w, i);
      want.insert(text);
    }
  // A multiset keeps duplicates, so the count exposes a line written twice, which the set
  // comparison below would hide.
  std::multiset<std::string> got;
  std::string all = Current();
  size_t start = 0;
  for (size_t end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
    got.insert(all.substr(start, end - start));
  EXPECT_EQ(start, all.size());  // ends with a whole line
  EXPECT_EQ(got.size(), want.size());
  // Order is left out, as the threads may take turns in any way.
  EXPECT_EQ(std::set<std::string>(got.begin(), got.end()), want);
}

}  // namespace
}  // namespace app_test
