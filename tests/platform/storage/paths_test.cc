#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "device/kernel.h"
#include "device/storage.h"
#include "kernel/utf8.h"
#include "platform/storage/device_folder.h"
#include "storage/paths.h"
#include "support/error_line.h"

namespace storage_test {
namespace {

using Paths = DeviceFolder;

// Only CreateFileW is held to the exact code; the other calls given the path just have to fail.
// The path is an owned string because one row is built at run time from the temporary folder.
struct Escape {
  std::wstring path;
  DWORD error;  // what CreateFileW sets
};

// Every way out of the root is refused, and nothing outside is created,
// changed or removed by any call given the path.
TEST_F(Paths, EscapesAreRefusedAndNothingOutsideIsTouched) {
  write_file(root_ / "inside.txt", "in");
  fs::create_directories(root_ / "sub");
  fs::create_symlink(outside_, root_ / "linkdir");
  fs::create_symlink(outside_ / "secret.txt", root_ / "linkfile");
  // Taken after the links are made and before the first call, so any difference at the end comes
  // from the calls under test.
  const std::string before = outside_state();
  std::wstring host_absolute = (outside_ / "secret.txt").wstring();

  // An inner ".." may cancel the name before it, but not climb past the root: in sub\..\..\outside
  // the first one cancels sub and the second has nothing left to cancel. Links are refused whether
  // they are the last name or a folder on the way, and in any case.
  const Escape cases[] = {
      {L"..\\..\\etc\\passwd", ERROR_ACCESS_DENIED},
      {L"\\..\\x", ERROR_ACCESS_DENIED},
      {L"sub\\..\\..\\outside\\secret.txt", ERROR_ACCESS_DENIED},
      {L"../outside/secret.txt", ERROR_ACCESS_DENIED},
      {host_absolute, ERROR_PATH_NOT_FOUND},  // taken from the root, so not there
      {L"/etc/passwd", ERROR_PATH_NOT_FOUND},
      {L"C:\\x", ERROR_INVALID_NAME},
      {L"linkfile", ERROR_ACCESS_DENIED},
      {L"linkdir\\secret.txt", ERROR_ACCESS_DENIED},
      {L"LINKDIR\\new.txt", ERROR_ACCESS_DENIED},
      {L"sub\\a\x01name", ERROR_INVALID_NAME},
  };
  for (const Escape& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    SetLastError(0);
    // CREATE_ALWAYS with write access would create or empty the target, so a path that got out
    // would show in outside_state().
    EXPECT_EQ(CreateFileW(c.path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_FALSE(DeleteFileW(c.path.c_str()));
    // inside.txt exists, so this move can fail only because of its target. The file also has to
    // stay in place for the rows that follow.
    EXPECT_FALSE(MoveFileW(L"inside.txt", c.path.c_str()));
    EXPECT_FALSE(MoveFileW(c.path.c_str(), L"moved.txt"));
    WIN32_FIND_DATAW data;
    EXPECT_EQ(FindFirstFileW((c.path + L"\\*").c_str(), &data), INVALID_HANDLE_VALUE);
    std::string fopen_name;
    ASSERT_TRUE(kernel::utf8_from_wide(c.path, &fopen_name));
    // Append mode creates a missing file, so the stream call too would leave a trace if it got
    // through.
    EXPECT_EQ(device_fopen(fopen_name.c_str(), "a"), nullptr);
  }
  EXPECT_EQ(outside_state(), before);
  EXPECT_EQ(read_file(root_ / "inside.txt"), "in");
  EXPECT_FALSE(fs::exists(root_ / "moved.txt"));
}

TEST_F(Paths, EmbeddedNulAndBadCharactersAreInvalidNames) {
  std::vector<std::string> parts;
  // The length is passed because a view made from the pointer alone would end at the NUL and hold
  // just "a", a valid name. The 9 characters include the NUL and the climb after it.
  EXPECT_EQ(storage::parse_device_path(std::wstring_view(L"a\0..\\..\\x", 9), false, &parts),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  for (const wchar_t* bad : {L"a|b", L"a\"b", L"a<b", L"*", L"dir*\\x"})
    EXPECT_EQ(storage::parse_device_path(bad, false, &parts),
              static_cast<DWORD>(ERROR_INVALID_NAME))
        << bad;
  // MAX_PATH counts the closing NUL, so a name of that many characters is already one too long.
  EXPECT_EQ(storage::parse_device_path(std::wstring(MAX_PATH, L'a'), false, &parts),
            static_cast<DWORD>(ERROR_INVALID_NAME));
  // Wildcards only in the last name of a pattern; "." and inner ".." fold.
  EXPECT_EQ(storage::parse_device_path(L"\\Dir\\.\\x\\..\\*.txt", true, &parts), 0u);
  // "." disappears and ".." takes x with it, which leaves Dir and the pattern, both in the case
  // they were given.
  EXPECT_EQ(parts, (std::vector<std::string>{"Dir", "*.txt"}));
}

TEST_F(Paths, LookupIgnoresCaseAndNewNamesKeepTheirCase) {
  write_file(root_ / "Sub" / "Kestrune.TXT", "abc");
  HANDLE h = CreateFileW(L"\\SUB\\kestrune.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 3u);
  CloseHandle(h);

  // Replacing under another case rewrites the same file, and its name stays.
  h = CreateFileW(L"sub/KESTRUNE.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // A successful CREATE_ALWAYS over an existing file still sets this code, so it has to be read
  // before another call can change it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  EXPECT_EQ(read_file(root_ / "Sub" / "Kestrune.TXT"), "");
  // On a host that tells cases apart, a lookup by exact name would have made a second file here;
  // one entry shows the old one was reused.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Sub"), fs::directory_iterator()), 1);

  h = CreateFileW(L"sub\\NewFile.Txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(root_ / "Sub" / "NewFile.Txt"));
  // The new file is found under another case, so CREATE_NEW refuses instead of making a near twin.
  EXPECT_EQ(CreateFileW(L"SUB\\newfile.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
}

// Whatever the creation mode, CREATE_NEW included: a folder, a link or a
// pipe is not a file that exists (ERROR_FILE_EXISTS) but one that cannot
// be opened, and it is left as it was.
TEST_F(Paths, FoldersAndSpecialFilesCannotBeOpened) {
  fs::create_directories(root_ / "dir");
  ASSERT_EQ(::mkfifo((root_ / "fifo").c_str(), 0600), 0);
  write_file(root_ / "target.txt", "kept");
  // The target lies inside the root, so the refusal is for being a link and not for where it
  // leads.
  fs::create_symlink(root_ / "target.txt", root_ / "link");
  // Every mode is tried with every name. Write access is asked for throughout, so
  // TRUNCATE_EXISTING cannot fail merely for lacking it.
  for (const DWORD creation :
       {OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
    for (const wchar_t* name : {L"\\", L"dir", L"fifo", L"link"}) {
      SCOPED_TRACE(std::to_string(creation) + " " + std::string(name, name + wcslen(name)));
      SetLastError(0);
      EXPECT_EQ(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, creation, 0, nullptr),
                INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
  }
  EXPECT_TRUE(fs::is_directory(root_ / "dir"));
  EXPECT_TRUE(fs::is_fifo(root_ / "fifo"));
  EXPECT_TRUE(fs::is_symlink(root_ / "link"));
  // CREATE_ALWAYS or TRUNCATE_EXISTING going through the link would have emptied this file.
  EXPECT_EQ(read_file(root_ / "target.txt"), "kept");
}

// Names match without regard to ASCII case, A to Z both included, and only
// letters fold: '[' and '@' (beside 'Z' and 'A') stay themselves.
TEST_F(Paths, CaseFoldingCoversAToZAndNothingBeside) {
  write_file(root_ / "AZ.txt", "az");
  write_file(root_ / "a[.txt", "bracket");
  write_file(root_ / "b@.txt", "at");
  // Names whose one letter is an end of the alphabet.
  for (const char* name : {"a-1", "A-2", "z-3", "Z-4"}) write_file(root_ / "ends" / name, name);
  struct Case {
    const wchar_t* name;
    bool opens;
  };
  const Case cases[] = {{L"az.TXT", true},    {L"Az.txt", true},    {L"aZ.txt", true},
                        {L"A[.txt", true},    {L"a{.txt", false},   {L"B@.txt", true},
                        {L"b`.txt", false},   {L"ends\\A-1", true}, {L"ends\\a-2", true},
                        {L"ends\\Z-3", true}, {L"ends\\z-4", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    HANDLE h =
        CreateFileW(c.name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.opens);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  // Listing patterns fold the same way.
  struct Pattern {
    const wchar_t* pattern;
    const wchar_t* found;
  };
  const Pattern patterns[] = {
      {L"*z*", L"AZ.txt"}, {L"a*Z.*", L"AZ.txt"}, {L"*{*", nullptr}, {L"*`*", nullptr}};
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(std::string(p.pattern, p.pattern + wcslen(p.pattern)));
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(p.pattern, &data);
    if (!p.found) {
      EXPECT_EQ(find, INVALID_HANDLE_VALUE);
      continue;
    }
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_EQ(std::wstring(data.cFileName), p.found);
    EXPECT_FALSE(FindNextFileW(find, &data));
    FindClose(find);
  }
}

// The open descriptors in this process.
int open_descriptors() {
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) count += entry.exists();
  return count;
}

// Every call gives back the descriptors it opened: lookups that list a
// folder to match a name's case, searches, files, cards and the measure of
// the root volume.
TEST_F(Paths, NoCallKeepsADescriptorOpen) {
  write_file(root_ / "Folder" / "Inner.txt", "inner");
  const int before = open_descriptors();
  for (int round = 0; round < 3; ++round) {
    HANDLE h = CreateFileW(L"folder\\inner.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"FOLDER\\*", &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    ASSERT_EQ(test_support::error_line(storage_->add_card("Card", 10, 5)), "");
    ASSERT_EQ(test_support::error_line(storage_->remove_card("card")), "");
    storage_->set_root_limit(1 << 20);
    ULARGE_INTEGER free;
    ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\Folder", nullptr, nullptr, &free));
    storage_->set_root_limit(std::nullopt);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// A device whose standard input is closed: the descriptors the storage
// opens may be 0, which is a descriptor like any other.
TEST_F(Paths, DescriptorZeroIsADescriptorLikeAnyOther) {
  write_file(root_ / "a.txt", "abc");
  write_file(root_ / "sub" / "b.txt", "four");  // listed through the next free descriptor
  const int saved = ::dup(0);
  ASSERT_GE(saved, 0);
  ::close(0);
  storage_->set_root_limit(1000);  // measures the root through descriptor 0
  ULARGE_INTEGER free{};
  const bool measured = GetDiskFreeSpaceExW(nullptr, nullptr, nullptr, &free);
  ASSERT_EQ(::dup2(saved, 0), 0);
  ::close(saved);
  EXPECT_TRUE(measured);
  EXPECT_EQ(free.QuadPart, 993u);
}

// The root the storage makes is the user's to write, whatever the umask.
TEST_F(Paths, TheRootIsMadeWritableByItsOwnerAlone) {
  scope_.reset();
  storage_.reset();
  fs::remove_all(root_);
  const mode_t umask_was = ::umask(0);
  open_storage();
  ::umask(umask_was);
  struct stat status;
  ASSERT_EQ(::stat(root_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0755u);
}

// Uses TEST and not the fixture, whose TearDown drops its scope, so no storage is installed here.
// File calls fail with ordinary error codes, device_fopen reports ENODEV, and the memory query
// still answers.
TEST(StorageNotInstalled, CallsFailCleanly) {
  SetLastError(0);
  EXPECT_EQ(CreateFileW(L"x", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(DeleteFileW(L"x"));
  EXPECT_FALSE(GetDiskFreeSpaceExW(nullptr, nullptr, nullptr, nullptr));
  WIN32_FIND_DATAW data;
  EXPECT_EQ(FindFirstFileW(L"*", &data), INVALID_HANDLE_VALUE);
  errno = 0;
  EXPECT_EQ(device_fopen("kestrune.txt", "a"), nullptr);
  EXPECT_EQ(errno, ENODEV);
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);  // the host's figures
  EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(status.dwTotalPhys, 0u);
}

}  // namespace
}  // namespace storage_test
