#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <sstream>

#include "device/kernel.h"
#include "device/storage.h"
#include "platform/storage/device_folder.h"
#include "support/error_line.h"

namespace storage_test {
namespace {

using Cards = DeviceFolder;

// The listing of `pattern`, one "name attributes size" an entry.
std::string listing(const wchar_t* pattern) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW(pattern, &data);
  if (search == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
  std::string text;
  do {
    std::wstring name(data.cFileName);
    text += std::string(name.begin(), name.end()) + " " + std::to_string(data.dwFileAttributes) +
            " " + std::to_string(data.nFileSizeLow) + "; ";
  } while (FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(search));
  EXPECT_FALSE(FindNextFileW(search, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  return text;
}

TEST_F(Cards, FindListsCardsFoldersAndFilesWithTheirAttributes) {
  write_file(root_ / "kestrune.txt", "abc");
  fs::create_directories(root_ / "Plain");
  write_file(root_ / "Backup" / "keep.dat", "12345");
  fs::create_symlink(outside_, root_ / "link");
  ASSERT_EQ(test_support::error_line(storage_->add_card("SD Card", 2048, 1000)), "");
  ASSERT_EQ(test_support::error_line(storage_->add_card("backup", 4096, 4000)),
            "");  // marks the folder there

  // Cards 0x110, plain folders 0x10, files 0x20; links are not listed.
  const std::string root = "Backup 272 0; kestrune.txt 32 3; Plain 16 0; SD Card 272 0; ";
  EXPECT_EQ(listing(L"*"), root);
  EXPECT_EQ(listing(L"\\*.*"), root);
  EXPECT_EQ(listing(L"*.TXT"), "kestrune.txt 32 3; ");
  EXPECT_EQ(listing(L"backup\\*"), "keep.dat 32 5; ");
  EXPECT_EQ(listing(L"Plain\\*"), "error " + std::to_string(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(listing(L"nodir\\*"), "error " + std::to_string(ERROR_PATH_NOT_FOUND));

  // The marks survive a restart.
  open_storage();
  EXPECT_EQ(listing(L"*"), root);
}

TEST_F(Cards, EachCardReportsItsOwnSizes) {
  ASSERT_EQ(test_support::error_line(storage_->add_card("SD Card", 2048, 1000)), "");
  fs::create_directories(root_ / "SD Card" / "inner");
  ULARGE_INTEGER available, total, free;
  for (const wchar_t* path : {L"\\SD Card", L"sd card\\", L"\\SD CARD\\inner"}) {
    ASSERT_TRUE(GetDiskFreeSpaceExW(path, &available, &total, &free)) << path;
    EXPECT_EQ(total.QuadPart, 2048u * 1024);
    EXPECT_EQ(free.QuadPart, 1000u * 1024);
  }
  ASSERT_EQ(test_support::error_line(storage_->add_card("sd card", 2048, 900)),
            "");  // new figures, same card
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"\\SD Card", nullptr, nullptr, &free));
  EXPECT_EQ(free.QuadPart, 900u * 1024);

  // The root volume: its limit when it has one, else the host's figures.
  ASSERT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, &total, &free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free.QuadPart, total.QuadPart);
  storage_->set_root_limit(1 << 20);
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"", &available, &total, &free));
  EXPECT_EQ(total.QuadPart, 1u << 20);
  EXPECT_EQ(free.QuadPart, 1u << 20);  // files on the card are not the root's

  EXPECT_FALSE(GetDiskFreeSpaceExW(L"\\nowhere", nullptr, nullptr, &free));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

TEST_F(Cards, BadCardNamesAreRefused) {
  write_file(root_ / "file.txt", "");
  const char* names[] = {"", ".", "..", "a\\b", "a/b", "C:", "a*", "x\x01y"};
  for (const char* name : names) {
    const kernel::Status added = storage_->add_card(name, 10, 5);
    ASSERT_FALSE(added) << name;
    EXPECT_EQ(added.error().code(), static_cast<DWORD>(ERROR_INVALID_NAME)) << name;
  }
  const kernel::Status taken = storage_->add_card("file.txt", 10, 5);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().code(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(taken.error().message(), "\"file.txt\" is not a folder");
  const kernel::Status big = storage_->add_card("Big", 10, 11);  // free above total
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(storage_->cards().empty());
  EXPECT_EQ(read_file(root_ / "file.txt"), "");
}

TEST_F(Cards, RemovingACardNeverDeletesFiles) {
  ASSERT_EQ(test_support::error_line(storage_->add_card("Empty", 10, 5)), "");
  ASSERT_EQ(test_support::error_line(storage_->add_card("Used", 10, 5)), "");
  write_file(root_ / "Used" / "photo.jpg", "jpeg");
  fs::create_directories(root_ / "Mine");
  ASSERT_EQ(test_support::error_line(storage_->add_card("Mine", 10, 5)), "");

  for (const char* name : {"empty", "USED", "Mine"})
    EXPECT_EQ(test_support::error_line(storage_->remove_card(name)), "");
  EXPECT_FALSE(fs::exists(root_ / "Empty"));  // made by the card and empty
  EXPECT_EQ(read_file(root_ / "Used" / "photo.jpg"), "jpeg");
  EXPECT_TRUE(fs::is_directory(root_ / "Mine"));  // was there before the card
  EXPECT_EQ(listing(L"*"), "Mine 16 0; Used 16 0; ");
  const kernel::Status removed = storage_->remove_card("Used");  // no longer a card
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().code(), static_cast<DWORD>(ERROR_NOT_FOUND));
  EXPECT_EQ(removed.error().message(), "no card \"Used\"");
}

TEST_F(Cards, ListedAfterTheRootWithMissingFoldersMarked) {
  storage_->set_root_limit(4096);
  EXPECT_EQ(test_support::error_line(storage_->add_card("Storage Card", 2048, 1000)), "");
  EXPECT_EQ(test_support::error_line(storage_->add_card("Gone", 10, 5)), "");
  fs::remove(root_ / "Gone");
  EXPECT_EQ(storage_->list(), (std::vector<std::string>{
                                  "root total_kb 4 free_kb 4",
                                  "card \"Gone\" total_kb 10 free_kb 5 missing",
                                  "card \"Storage Card\" total_kb 2048 free_kb 1000",
                              }));
  EXPECT_NE(test_support::error_line(storage_->remove_card("Nothing")), "");
  EXPECT_NE(test_support::error_line(storage_->add_card("../x", 10, 5)), "");
  EXPECT_EQ(test_support::error_line(storage_->remove_card("storage card")), "");
  EXPECT_EQ(storage_->cards().size(), 1u);
}

TEST_F(Cards, AnUnreadableCardListStopsTheDeviceAndIsKept) {
  write_file(card_list(), "2048 1000 1 Storage Card\nnot a card line\n");
  const auto opened = storage::Storage::open({root_, card_list(), std::nullopt, std::nullopt});
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code(), static_cast<DWORD>(ERROR_INVALID_DATA));
  EXPECT_NE(opened.error().message().find("line 2"), std::string::npos) << opened.error().message();
  EXPECT_EQ(read_file(card_list()), "2048 1000 1 Storage Card\nnot a card line\n");
}

TEST_F(Cards, MemoryFigures) {
  storage_->set_memory(storage::MemoryFigures{64u << 20, 16u << 20});
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_EQ(status.dwTotalPhys, 64u << 20);
  EXPECT_EQ(status.dwAvailPhys, 16u << 20);
  EXPECT_EQ(status.dwMemoryLoad, 75u);
  // A device process's address space: 2 GiB, all of it free.
  EXPECT_EQ(status.dwTotalVirtual, 0x80000000u);
  EXPECT_EQ(status.dwAvailVirtual, 0x80000000u);
  storage_->set_memory(storage::MemoryFigures{8ull << 30, 6ull << 30});  // a 32-bit device
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwTotalPhys, 0xFFFFFFFFu);
  EXPECT_EQ(status.dwAvailPhys, 0xFFFFFFFFu);
  EXPECT_EQ(status.dwMemoryLoad, 25u);
  SetLastError(0);
  GlobalMemoryStatus(nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// The root volume's figures under a limit count the files outside the cards:
// a folder that becomes a card takes its files off the root volume, and
// they come back when it stops being one; use beyond the limit leaves no
// free space (never a wrapped-around figure).
TEST_F(Cards, TheRootVolumeCountsWhatIsNotOnACard) {
  write_file(root_ / "kestrune.txt", std::string(1000, 'x'));
  write_file(root_ / "Photos" / "a.jpg", std::string(3000, 'x'));
  auto root_free = [] {
    ULARGE_INTEGER available, total, free;
    EXPECT_TRUE(GetDiskFreeSpaceExW(nullptr, &available, &total, &free));
    EXPECT_EQ(total.QuadPart, 10000u);
    EXPECT_EQ(available.QuadPart, free.QuadPart);
    return free.QuadPart;
  };
  storage_->set_root_limit(10000);
  EXPECT_EQ(root_free(), 6000u);
  ASSERT_EQ(test_support::error_line(storage_->add_card("Photos", 64, 32)), "");
  EXPECT_EQ(root_free(), 9000u);
  // What is written and deleted on the card leaves the root alone; on the
  // root it does not.
  auto write_then_delete = [&](const wchar_t* name, DWORD size) {
    HANDLE h =
        CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    const std::string bytes(size, 'x');
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), size, &done, nullptr));
    CloseHandle(h);
    const uint64_t written = root_free();
    EXPECT_TRUE(DeleteFileW(name));
    return written;
  };
  EXPECT_EQ(write_then_delete(L"\\Photos\\b.jpg", 9500), 9000u);
  EXPECT_EQ(root_free(), 9000u);
  EXPECT_EQ(write_then_delete(L"\\c.txt", 500), 8500u);
  EXPECT_EQ(root_free(), 9000u);
  ASSERT_EQ(test_support::error_line(storage_->add_card("Empty", 64, 32)), "");
  EXPECT_EQ(root_free(), 9000u);
  ASSERT_EQ(test_support::error_line(storage_->remove_card("Photos")), "");
  EXPECT_EQ(root_free(), 6000u);

  write_file(root_ / "big.bin", std::string(20000, 'x'));
  open_storage(10000);  // 24000 bytes used
  EXPECT_EQ(root_free(), 0u);
  EXPECT_EQ(storage_->list()[0], "root total_kb 9 free_kb 0");
}

// A card list that cannot be written leaves the cards as they were: the
// card is neither added nor removed, and the folder an add made is gone
// again, while one that was there before stays.
TEST_F(Cards, AFailedSaveOfTheListChangesNothing) {
  fs::create_directories(root_ / "Mine");
  ASSERT_EQ(test_support::error_line(storage_->add_card("Kept", 10, 5)), "");
  const std::string list = read_file(card_list());
  fs::remove(card_list());
  fs::create_directory(card_list());  // a folder: the new list cannot take its place
  for (const char* name : {"New", "Mine"}) {
    SCOPED_TRACE(name);
    const std::string problem = test_support::error_line(storage_->add_card(name, 10, 5));
    EXPECT_EQ(problem.rfind("cannot write the card list " + card_list().string() + ": ", 0), 0u)
        << problem;
    ASSERT_EQ(storage_->cards().size(), 1u);
    EXPECT_EQ(storage_->cards()[0].name, "Kept");
  }
  EXPECT_FALSE(fs::exists(root_ / "New"));
  EXPECT_TRUE(fs::is_directory(root_ / "Mine"));
  EXPECT_NE(test_support::error_line(storage_->add_card("kept", 20, 10)),
            "");  // new figures for a card: also kept
  EXPECT_EQ(storage_->cards()[0].total_kb, 10u);
  EXPECT_NE(test_support::error_line(storage_->remove_card("Kept")), "");
  ASSERT_EQ(storage_->cards().size(), 1u);
  EXPECT_TRUE(fs::is_directory(root_ / "Kept"));
  fs::remove(card_list());
  write_file(card_list(), list);
  open_storage();
  EXPECT_EQ(storage_->cards().size(), 1u);
}

// A card's name is at most 254 characters (the survey's path buffer holds
// "\\NAME" and its terminator) and 255 bytes (the host's longest name).
TEST_F(Cards, ACardNameHoldsAtMost254CharactersIn255Bytes) {
  std::string accents;  // 127 characters of two bytes each
  for (int i = 0; i < 127; ++i) accents += "\u00E9";
  struct Case {
    std::string name;
    bool taken;
  };
  const Case cases[] = {{std::string(254, 'n'), true},
                        {std::string(255, 'm'), false},
                        {accents + "a", true},  // 255 bytes
                        {accents + "ab", false}};  // 256 bytes
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    EXPECT_EQ(test_support::error_line(storage_->add_card(c.name, 10, 5)),
              c.taken ? "" : "card name is too long");
  }
  EXPECT_EQ(storage_->cards().size(), 2u);
}

// Without simulated figures the memory is this computer's, as /proc/meminfo
// gives it (clamped to what a 32-bit device can count).
TEST_F(Cards, HostMemoryFiguresAreMeminfos) {
  std::map<std::string, uint64_t> kb;
  std::istringstream meminfo(read_file("/proc/meminfo"));
  std::string key;
  uint64_t value;
  while (meminfo >> key >> value) {
    kb[key] = value;
    meminfo.ignore(64, '\n');
  }
  auto clamped = [](uint64_t k) {
    return static_cast<DWORD>(std::min<uint64_t>(k << 10, 0xFFFFFFFFu));
  };
  MEMORYSTATUS status{};
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwTotalPhys, clamped(kb["MemTotal:"]));
  EXPECT_GT(status.dwAvailPhys, 0u);
  EXPECT_LE(status.dwAvailPhys, status.dwTotalPhys);
  EXPECT_EQ(status.dwTotalPageFile, clamped(kb["SwapTotal:"]));
  EXPECT_LE(status.dwAvailPageFile, status.dwTotalPageFile);
  if (kb["SwapFree:"] > 0) {
    EXPECT_GT(status.dwAvailPageFile, 0u);
  }
}

// The card list follows the console's rules: what `storage card add` refuses
// the file cannot hold either, and a list written with CR LF line ends reads
// as the same list.
TEST_F(Cards, TheCardListTakesWhatTheConsoleTakesAndNothingElse) {
  struct Case {
    const char* text;
    const char* error;  // after "line N", empty when the list loads
  };
  const Case cases[] = {
      {"2048 1000 1 Storage Card\r\n10 5 0 Two\r\n", ""},
      {"# header\r\n\r\n18014398509481983 0 0 Huge\n", ""},
      {"-1 0 0 A\n", "line 1 is not"},
      {"10 -1 0 A\n", "line 1 is not"},
      {"+10 5 0 A\n", "line 1 is not"},
      {"18446744073709551616 0 0 A\n", "line 1 is not"},
      {"0x10 5 0 A\n", "line 1 is not"},
      {"10 5 2 A\n", "line 1 is not"},
      {"10 5 0\n", "line 1 is not"},
      {"10 11 0 A\n", "line 1: free size is larger than the total"},
      {"18014398509481984 0 0 A\n", "line 1: total size is too large"},
      {"10 5 0 a\tb\n", "line 1: card name holds a separator"},
      {"10 5 0 ..\n", "line 1: card name cannot be . or .."},
      {"10 5 0 Card\n10 5 0 CARD\n", "line 2: card \"CARD\" is listed twice"},
      // A C1 control (CSI to some terminals) is a name character, shown escaped.
      {"10 5 0 \u009B31mRed\n10 5 0 \u009B31mRED\n",
       "line 2: card \"\\u{9B}31mRED\" is listed twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    scope_.reset();
    storage_.reset();
    fs::remove_all(root_);
    write_file(card_list(), c.text);
    auto opened = storage::Storage::open({root_, card_list(), std::nullopt, std::nullopt});
    const std::string error = test_support::error_line(opened);
    storage_ = opened ? *opened : nullptr;
    if (*c.error == '\0') {
      ASSERT_TRUE(storage_) << error;
      for (const storage::Card& card : storage_->cards())
        EXPECT_EQ(card.name.find('\r'), std::string::npos);
      continue;
    }
    EXPECT_EQ(storage_, nullptr);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_NE(error.find("card list " + card_list().string() + " " + c.error), std::string::npos)
        << error;
    EXPECT_EQ(read_file(card_list()), c.text);  // kept as it was
  }
  // The console's card sizes go through the same rule.
  for (const char* size : {"-1", "+10", "0x10", "18446744073709551616", " 10"}) {
    uint64_t kb = 0;
    EXPECT_FALSE(storage::parse_card_size(size, &kb)) << size;
  }
}

// A FIFO or a device at the card list's name is refused at once, in one
// line; a FIFO that the old code would wait on is unblocked after a
// deadline, so the test fails instead of hanging.
TEST_F(Cards, ASpecialFileAsTheCardListIsRefusedWithoutWaiting) {
  scope_.reset();
  storage_.reset();
  const std::string path = card_list().string();
  for (const char* kind : {"fifo", "link to /dev/zero", "folder"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(card_list());
    if (kind[0] == 'f' && kind[1] == 'i')
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    else if (kind[0] == 'l')
      fs::create_symlink("/dev/zero", card_list());
    else
      fs::create_directory(card_list());
    auto opening = std::async(std::launch::async, [&] {
      const auto storage = storage::Storage::open({root_, card_list(), std::nullopt, std::nullopt});
      return std::make_pair(storage.ok(), test_support::error_line(storage));
    });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the open waits on the FIFO";
      const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (unblock >= 0) ::close(unblock);
    }
    const auto [opened, error] = opening.get();
    EXPECT_FALSE(opened);
    EXPECT_EQ(error.find('\n'), std::string::npos);
    EXPECT_EQ(error.rfind("cannot read the card list " + path + ": ", 0), 0u) << error;
  }
  fs::remove_all(card_list());
}

// The list is rewritten through a new file of a unique name: a hard link or
// a symbolic link planted where a temporary file might go is left alone,
// and so is what it points at.
TEST_F(Cards, RewritingTheListNeverWritesThroughAPlantedLink) {
  ASSERT_EQ(test_support::error_line(storage_->add_card("First", 10, 5)), "");
  fs::create_hard_link(outside_ / "secret.txt", base_ / "cards.txt.tmp");
  fs::create_symlink(outside_ / "secret.txt", base_ / "cards.txt.new");
  ASSERT_EQ(test_support::error_line(storage_->add_card("Second", 10, 5)), "");
  ASSERT_EQ(test_support::error_line(storage_->remove_card("First")), "");
  EXPECT_EQ(outside_state(), "secret.txt=secret;");
  EXPECT_EQ(read_file(base_ / "cards.txt.tmp"), "secret");
  EXPECT_TRUE(fs::is_symlink(base_ / "cards.txt.new"));
  EXPECT_NE(read_file(card_list()).find("10 5 1 Second\n"), std::string::npos);
  // No temporary file is left behind.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(base_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"cards.txt", "cards.txt.new", "cards.txt.tmp",
                                             "outside", "root"}));
}

}  // namespace
}  // namespace storage_test
