/*
 * Drives the device's file calls and its stdio-style streams over a real host folder, setting up
 * and checking the host files directly through root_. The sharing tests add a second device thread
 * on a simulated clock: settle() returns once that thread sleeps with the log open, and
 * advance(10) lets it wake and close. Handle calls report failure through GetLastError and streams
 * through errno, so each test reads the code straight after the call that set it. Sizes and free
 * space are checked to the byte, which ties many expected numbers to the exact lengths of the
 * strings written.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "device/kernel.h"
#include "device/storage.h"
#include "kernel/clock.h"
#include "platform/storage/device_folder.h"

namespace storage_test {
namespace {

using Files = DeviceFolder;

// Passes the caller's access, sharing and creation mode through, and leaves CreateFileW's last
// error in place for the caller to read.
HANDLE open_file(const wchar_t* name, DWORD access, DWORD share, DWORD creation) {
  return CreateFileW(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
}

constexpr DWORD R = GENERIC_READ, W = GENERIC_WRITE, RW = R | W;
constexpr DWORD SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE, SRW = SR | SW;

// A device thread that opens the log, holds it for 10 ms of device time and
// closes it.
struct Holder {
  DWORD access, share;
  // Written by the thread before it sleeps, so the test can read it while the file is still held.
  bool opened = false;
};
DWORD WINAPI HoldLog(LPVOID p) {
  auto* holder = static_cast<Holder*>(p);
  HANDLE h = open_file(L"\\kestrune.txt", holder->access, holder->share, OPEN_EXISTING);
  holder->opened = h != INVALID_HANDLE_VALUE;
  // Counts device time: under the simulated clock the file stays open until the test advances it
  // by 10.
  Sleep(10);
  CloseHandle(h);
  return 0;
}

// The thread makes the first open and the test the second. Both can stand only if each one's share
// mode covers the other's access: {R, SR} then {W, SRW} fails because the first shares reading
// alone, although the second shares everything.
struct ShareCase {
  DWORD first_access, first_share, second_access, second_share;
  bool second_opens;
};

TEST_F(Files, ShareModesHoldAcrossThreads) {
  // With simulated time the thread cannot wake and close the file between the two opens.
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  write_file(root_ / "kestrune.txt", "log");
  const ShareCase cases[] = {
      {R, 0, R, SRW, false},  // share 0 is exclusive
      {R, SR, R, SR, true},    {R, SR, W, SRW, false},  // the first does not share writing
      {W, SR, R, SRW, true},   {W, SRW, R, SR, false},  // the second refuses the first's writing
      {R, SRW, RW, SRW, true}, {R, SRW, W, 0, false},
  };
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.first_access << "/" << c.first_share
                                    << " then " << c.second_access << "/" << c.second_share);
    Holder holder{c.first_access, c.first_share};
    HANDLE thread = CreateThread(nullptr, 0, HoldLog, &holder, 0, nullptr);
    ASSERT_TRUE(clock.get().settle());  // the thread holds the file in its Sleep
    ASSERT_TRUE(holder.opened);
    // Another case and no leading backslash, yet the same file as the thread's: sharing follows
    // the file, not the spelling of its name.
    HANDLE second = open_file(L"KESTRUNE.TXT", c.second_access, c.second_share, OPEN_EXISTING);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens);
    if (second != INVALID_HANDLE_VALUE) {
      CloseHandle(second);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // The thread has to wake and close its handle before the next row, whose opens would otherwise
    // collide with this one.
    ASSERT_TRUE(clock.get().advance(10));
    CloseHandle(thread);
  }
  // Every open closed: an exclusive open succeeds again.
  HANDLE h = open_file(L"kestrune.txt", RW, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
}

TEST_F(Files, StreamsAndExclusiveOpensExcludeEachOther) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  write_file(root_ / "kestrune.txt", "");
  // Share 0 refuses every other open, so the append stream below must fail too.
  Holder holder{R, 0};
  HANDLE thread = CreateThread(nullptr, 0, HoldLog, &holder, 0, nullptr);
  ASSERT_TRUE(clock.get().settle());
  errno = 0;
  EXPECT_EQ(device_fopen("kestrune.txt", "a"), nullptr);
  EXPECT_EQ(errno, EACCES);
  ASSERT_TRUE(clock.get().advance(10));
  CloseHandle(thread);

  // The other way round: a stream open for appending counts as a writer, which an exclusive handle
  // cannot tolerate.
  FILE* stream = device_fopen("kestrune.txt", "a");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(open_file(L"\\kestrune.txt", R, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(fclose(stream), 0);
}

TEST_F(Files, StreamNamesAreTakenFromTheRoot) {
  FILE* stream = device_fopen("kestrune.txt", "a");
  ASSERT_NE(stream, nullptr);
  fprintf(stream, "%d/%d/%d %s", 1, 27, 2024, "line\n");
  EXPECT_EQ(fclose(stream), 0);
  // The rooted, upper-case name must reach the file made above, so this line is appended to it and
  // no second file appears.
  stream = device_fopen("\\KESTRUNE.TXT", "a");
  ASSERT_NE(stream, nullptr);
  fprintf(stream, "two\n");
  EXPECT_EQ(fclose(stream), 0);
  EXPECT_EQ(read_file(root_ / "kestrune.txt"), "1/27/2024 line\ntwo\n");

  stream = device_fopen("kestrune.txt", "r");
  ASSERT_NE(stream, nullptr);
  char text[32] = {};
  // 15 bytes for "1/27/2024 line\n" and 4 for "two\n": a newline is stored as one byte.
  EXPECT_EQ(fread(text, 1, sizeof text, stream), 19u);
  EXPECT_EQ(fclose(stream), 0);
  EXPECT_EQ(device_fopen("missing.txt", "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(device_fopen("kestrune.txt", "q"), nullptr);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(Files, AFullDiskMakesTheStreamCloseFail) {
  write_file(root_ / "kestrune.txt", "old\n");
  write_file(root_ / "other.bin", std::string(100, 'x'));
  // Reopening applies the limit, and the files already there count against it.
  open_storage(110);  // 104 bytes used: 6 free

  FILE* stream = device_fopen("kestrune.txt", "a");
  ASSERT_NE(stream, nullptr);
  EXPECT_GT(fprintf(stream, "a line that does not fit\n"), 0);  // still buffered
  errno = 0;
  // Closing flushes the 25 buffered bytes into 6 free ones. The write is refused whole, so the
  // file keeps its 4 old bytes.
  EXPECT_EQ(fclose(stream), EOF);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(read_file(root_ / "kestrune.txt"), "old\n");

  HANDLE h = open_file(L"kestrune.txt", W, 0, OPEN_EXISTING);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A stale value, so the 0 expected below shows that the failed write sets the count.
  DWORD written = 99;
  EXPECT_FALSE(WriteFile(h, "12345678901", 11, &written, nullptr));  // grows the file by 7
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  EXPECT_EQ(written, 0u);
  // The refused write left the position at 0, so these 10 bytes cover the 4 old ones and add 6: 10
  // + 100 = 110, the whole limit.
  EXPECT_TRUE(WriteFile(h, "1234567890", 10, &written, nullptr));  // by 6: just fits
  EXPECT_EQ(written, 10u);
  ULARGE_INTEGER available, total, free;
  ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, &total, &free));
  EXPECT_EQ(total.QuadPart, 110u);
  EXPECT_EQ(free.QuadPart, 0u);
  EXPECT_EQ(available.QuadPart, 0u);
  CloseHandle(h);

  // Deleting gives the space back.
  EXPECT_TRUE(DeleteFileW(L"other.bin"));
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\", nullptr, nullptr, &free));
  // Only the 10 bytes of kestrune.txt remain: 110 - 10 = 100.
  EXPECT_EQ(free.QuadPart, 100u);
}

// A stream's mode: r, w or a, then any of b, t and +; nothing else.
TEST_F(Files, StreamModes) {
  write_file(root_ / "modes.txt", "x");
  // The file must exist for the r modes; w+t comes last because it empties it.
  for (const char* mode : {"r", "rb", "rt", "r+", "rb+", "r+b", "a", "ab", "w+t"}) {
    FILE* stream = device_fopen("modes.txt", mode);
    EXPECT_NE(stream, nullptr) << mode;
    if (stream) fclose(stream);
  }
  for (const char* mode : {"", "x", "rx", "r b", "br", "wq"})
    EXPECT_EQ(device_fopen("modes.txt", mode), nullptr) << mode;
  // A seek before the start fails and leaves the position.
  FILE* stream = device_fopen("modes.txt", "r");
  ASSERT_NE(stream, nullptr);
  // The file is empty by now, so position 1 lies past its end, which a seek allows.
  EXPECT_EQ(fseek(stream, 1, SEEK_SET), 0);
  EXPECT_NE(fseek(stream, -10, SEEK_SET), 0);
  EXPECT_EQ(ftell(stream), 1);
  fclose(stream);
}

TEST_F(Files, SizesReadsAndWrites) {
  HANDLE h = open_file(L"data.bin", RW, 0, CREATE_NEW);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD high = 7;
  EXPECT_EQ(GetFileSize(h, &high), 0u);
  EXPECT_EQ(high, 0u);
  DWORD done = 0;
  ASSERT_TRUE(WriteFile(h, "hello", 5, &done, nullptr));
  EXPECT_EQ(GetFileSize(h, nullptr), 5u);
  CloseHandle(h);

  h = open_file(L"data.bin", R, SR, OPEN_EXISTING);
  char buffer[8] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(std::string(buffer, done), "hello");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(done, 0u);  // the end is not an error
  EXPECT_FALSE(WriteFile(h, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_FALSE(ReadFile(h, buffer, 1, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // No buffer: refused for a byte, and nothing to refuse for none.
  EXPECT_FALSE(ReadFile(h, nullptr, 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(ReadFile(h, nullptr, 0, &done, nullptr));
  EXPECT_EQ(done, 0u);
  CloseHandle(h);

  // The handle is stale from here. INVALID_FILE_SIZE can also be the low half of a real size, so
  // the last error is what tells a failure apart.
  SetLastError(0);
  EXPECT_EQ(GetFileSize(h, nullptr), INVALID_FILE_SIZE);  // closed
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Truncating needs write access, so a read-only request is refused even though the file exists.
  EXPECT_EQ(open_file(L"data.bin", R, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(open_file(L"none.bin", R, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  h = open_file(L"data.bin", W, 0, TRUNCATE_EXISTING);
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  CloseHandle(h);

  // Past 4 GiB (a sparse host file): the low part, and the high part on demand.
  write_file(root_ / "big.bin", "");
  // 5 GiB + 7 is one whole 4 GiB, the high part 1, plus 1 GiB + 7 as the low part.
  fs::resize_file(root_ / "big.bin", (5ull << 30) + 7);
  h = open_file(L"big.bin", R, SR, OPEN_EXISTING);
  EXPECT_EQ(GetFileSize(h, &high), (1u << 30) + 7);
  EXPECT_EQ(high, 1u);
  CloseHandle(h);
}

struct NameCase {
  const wchar_t* from;
  const wchar_t* to;  // null: a delete of `from`
  DWORD error;  // 0: done
};

// The rows run in order on one folder and build on each other: cur.txt must survive its refused
// moves to be moved into folder, and the last row renames the result.
TEST_F(Files, DeleteAndMoveTable) {
  // The card appears as the folder SD in the root, which the table then tries to move under
  // another case.
  ASSERT_EQ(test_support::error_line(storage_->add_card("SD", 100, 50)), "");
  const NameCase cases[] = {
      {L"missing.txt", nullptr, ERROR_FILE_NOT_FOUND},
      {L"nodir\\x.txt", nullptr, ERROR_PATH_NOT_FOUND},
      {L"folder", nullptr, ERROR_ACCESS_DENIED},
      {L"open.txt", nullptr, ERROR_SHARING_VIOLATION},
      {L"OLD.TXT", nullptr, 0},
      {L"cur.txt", L"PREV.txt", ERROR_ALREADY_EXISTS},
      {L"missing.txt", L"x.txt", ERROR_FILE_NOT_FOUND},
      {L"cur.txt", L"nodir\\x.txt", ERROR_PATH_NOT_FOUND},
      {L"open.txt", L"x.txt", ERROR_SHARING_VIOLATION},
      {L"sd", L"card2", ERROR_ACCESS_DENIED},
      {L"cur.txt", L"folder\\moved.txt", 0},
      {L"folder\\moved.txt", L"folder\\MOVED.TXT", 0},  // a change of case only
  };
  write_file(root_ / "old.txt", "o");
  write_file(root_ / "cur.txt", "c");
  write_file(root_ / "prev.txt", "p");
  write_file(root_ / "open.txt", "x");
  fs::create_directories(root_ / "folder");
  // Sharing both reading and writing still does not let the open file be deleted or moved.
  HANDLE held = open_file(L"open.txt", R, SRW, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  for (const NameCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.from << " to " << (c.to ? c.to : L"(delete)"));
    SetLastError(0);
    const BOOL done = c.to ? MoveFileW(c.from, c.to) : DeleteFileW(c.from);
    EXPECT_EQ(done, c.error == 0);
    if (c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  CloseHandle(held);
  EXPECT_FALSE(fs::exists(root_ / "old.txt"));
  // Moving cur.txt onto PREV.txt matched this file despite the case and did not replace it.
  EXPECT_EQ(read_file(root_ / "prev.txt"), "p");
  EXPECT_EQ(read_file(root_ / "open.txt"), "x");
  EXPECT_EQ(read_file(root_ / "folder" / "MOVED.TXT"), "c");
  EXPECT_FALSE(fs::exists(root_ / "cur.txt"));
  EXPECT_TRUE(fs::is_directory(root_ / "SD"));
  EXPECT_TRUE(DeleteFileW(L"open.txt"));  // closed now
}

}  // namespace
}  // namespace storage_test
