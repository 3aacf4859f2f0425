// Whole host files for the device's records: read whole or refused with a
// reason, replaced whole or left as they were.
#include "kernel/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) count += entry.exists();
  return count;
}

class HostFile : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return folder_.path() + "/" + name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
      out.push_back(entry.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }

  test_support::TempFolder folder_{"kestrune-host-file"};
};

// A new file gets the mode asked for (not mkostemp's 0600, not the umask's
// say), a second write replaces the first whole, and nothing else is left
// in the folder.
TEST_F(HostFile, AWriteReplacesTheFileWholeWithTheModeAskedFor) {
  const mode_t umask_was = ::umask(077);
  for (mode_t mode : {0644, 0600}) {
    SCOPED_TRACE(mode);
    const std::string file = path("record.txt");
    ASSERT_EQ(kernel::write_file_atomically(file, "a long first text\n", mode), 0);
    ASSERT_EQ(kernel::write_file_atomically(file, "second\n", mode), 0);
    std::string text, reason;
    ASSERT_EQ(kernel::read_file(file, 100, &text, &reason), 0) << reason;
    EXPECT_EQ(text, "second\n");
    struct stat status;
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, mode);
    EXPECT_EQ(names(), std::vector<std::string>{"record.txt"});
    fs::remove(file);
  }
  ::umask(umask_was);
}

// A write that cannot be made returns the host's error and leaves the old
// file and nothing else.
TEST_F(HostFile, AFailedWriteLeavesTheOldFile) {
  ASSERT_EQ(kernel::write_file_atomically(path("record.txt"), "old", 0644), 0);
  EXPECT_EQ(kernel::write_file_atomically(path("nowhere/record.txt"), "new", 0644), ENOENT);
  fs::create_directory(path("folder"));
  EXPECT_EQ(kernel::write_file_atomically(path("folder"), "new", 0644), EISDIR);
  std::string text, reason;
  ASSERT_EQ(kernel::read_file(path("record.txt"), 100, &text, &reason), 0);
  EXPECT_EQ(text, "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "record.txt"}));
}

// A file up to the limit is read whole; one byte more is refused with the
// limit in the reason. Record files may hold 64 MiB.
TEST_F(HostFile, AFileUpToTheLimitIsReadAndALargerOneRefused) {
  struct Case {
    size_t size, limit;
    int error;
  };
  const Case cases[] = {{0, 10, 0},
                        {10, 10, 0},
                        {11, 10, EFBIG},
                        {size_t{64} << 20, kernel::kMaxRecordFile, 0},
                        {(size_t{64} << 20) + 1, kernel::kMaxRecordFile, EFBIG}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    {
      std::FILE* f = std::fopen(path("record.bin").c_str(), "w");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(::ftruncate(fileno(f), static_cast<off_t>(c.size)), 0);  // sparse
      std::fclose(f);
    }
    std::string text, reason;
    EXPECT_EQ(kernel::read_file(path("record.bin"), c.limit, &text, &reason), c.error);
    if (c.error) {
      EXPECT_EQ(reason, "larger than " + std::to_string(c.limit) + " bytes");
      EXPECT_EQ(text, "");
    } else {
      EXPECT_EQ(text.size(), c.size);
    }
  }
}

// Reading and writing give back every descriptor they opened.
TEST_F(HostFile, NoDescriptorIsLeftOpen) {
  const int before = open_descriptors();
  std::string text, reason;
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(kernel::write_file_atomically(path("record.txt"), "text", 0644), 0);
    ASSERT_EQ(kernel::read_file(path("record.txt"), 100, &text, &reason), 0);
    EXPECT_EQ(kernel::read_file(path("missing.txt"), 100, &text, &reason), ENOENT);
    EXPECT_EQ(kernel::read_file(folder_.path(), 100, &text, &reason), EISDIR);
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
