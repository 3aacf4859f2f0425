// Whole host files for the device's records: read whole or refused with a
// reason, replaced whole or left as they were.
#include "kernel/host_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "support/error_line.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) count += entry.exists();
  return count;
}

// What a read gives: the text, "(no file)", or "error CODE: REASON".
std::string read(const std::string& path, size_t limit = 100) {
  const kernel::Result<std::optional<std::string>> text = kernel::read_file(path, limit);
  if (!text) return "error " + std::to_string(text.error().code()) + ": " + text.error().message();
  return *text ? **text : "(no file)";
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
    ASSERT_TRUE(kernel::write_file_atomically(file, "a long first text\n", mode));
    ASSERT_TRUE(kernel::write_file_atomically(file, "second\n", mode));
    EXPECT_EQ(read(file), "second\n");
    struct stat status;
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, mode);
    EXPECT_EQ(names(), std::vector<std::string>{"record.txt"});
    fs::remove(file);
  }
  ::umask(umask_was);
}

// A write that cannot be made fails with the host's reason and leaves the
// old file and nothing else.
TEST_F(HostFile, AFailedWriteLeavesTheOldFile) {
  ASSERT_TRUE(kernel::write_file_atomically(path("record.txt"), "old", 0644));
  const auto failure = [](const kernel::Status& written) {
    return written ? "written"
                   : "error " + std::to_string(written.error().code()) + ": " +
                         written.error().message();
  };
  EXPECT_EQ(failure(kernel::write_file_atomically(path("nowhere/record.txt"), "new", 0644)),
            "error " + std::to_string(ERROR_FILE_NOT_FOUND) + ": " + std::strerror(ENOENT));
  fs::create_directory(path("folder"));
  EXPECT_EQ(failure(kernel::write_file_atomically(path("folder"), "new", 0644)),
            "error " + std::to_string(ERROR_ACCESS_DENIED) + ": " + std::strerror(EISDIR));
  EXPECT_EQ(read(path("record.txt")), "old");
  EXPECT_EQ(names(), (std::vector<std::string>{"folder", "record.txt"}));
}

// A file up to the limit is read whole; one byte more is refused with the
// limit in the reason (EFBIG's code). Record files may hold 64 MiB.
TEST_F(HostFile, AFileUpToTheLimitIsReadAndALargerOneRefused) {
  struct Case {
    size_t size, limit;
    bool refused;
  };
  const Case cases[] = {{0, 10, false},
                        {10, 10, false},
                        {11, 10, true},
                        {size_t{64} << 20, kernel::kMaxRecordFile, false},
                        {(size_t{64} << 20) + 1, kernel::kMaxRecordFile, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    {
      std::FILE* f = std::fopen(path("record.bin").c_str(), "w");
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(::ftruncate(fileno(f), static_cast<off_t>(c.size)), 0);  // sparse
      std::fclose(f);
    }
    const auto text = kernel::read_file(path("record.bin"), c.limit);
    if (c.refused) {
      ASSERT_FALSE(text);
      EXPECT_EQ(text.error(), kernel::Error(ERROR_DISK_FULL,
                                            "larger than " + std::to_string(c.limit) + " bytes"));
    } else {
      ASSERT_TRUE(text && *text);
      EXPECT_EQ((*text)->size(), c.size);
    }
  }
}

// Reading and writing give back every descriptor they opened. A missing
// file is no failure; a folder, a FIFO or a device is, with its reason.
TEST_F(HostFile, NoDescriptorIsLeftOpen) {
  const int before = open_descriptors();
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(kernel::write_file_atomically(path("record.txt"), "text", 0644));
    EXPECT_EQ(read(path("record.txt")), "text");
    EXPECT_EQ(read(path("missing.txt")), "(no file)");
    EXPECT_EQ(read(folder_.path()),
              "error " + std::to_string(ERROR_ACCESS_DENIED) + ": " + std::strerror(EISDIR));
    EXPECT_EQ(read(path("fifo")),
              "error " + std::to_string(ERROR_INVALID_PARAMETER) + ": not a regular file");
    EXPECT_EQ(read("/dev/null"),
              "error " + std::to_string(ERROR_INVALID_PARAMETER) + ": not a regular file");
    EXPECT_EQ(read(path("missing/record.txt")), "(no file)");
    EXPECT_EQ(read(path("record.txt/x")),
              "error " + std::to_string(ERROR_PATH_NOT_FOUND) + ": " + std::strerror(ENOTDIR));
  }
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
