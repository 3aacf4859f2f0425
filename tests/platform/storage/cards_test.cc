#include <gtest/gtest.h>

#include "device/kernel.h"
#include "device/storage.h"
#include "platform/storage/device_folder.h"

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
  ASSERT_EQ(storage_->add_card("SD Card", 2048, 1000), "");
  ASSERT_EQ(storage_->add_card("backup", 4096, 4000), "");  // marks the folder there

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
  ASSERT_EQ(storage_->add_card("SD Card", 2048, 1000), "");
  fs::create_directories(root_ / "SD Card" / "inner");
  ULARGE_INTEGER available, total, free;
  for (const wchar_t* path : {L"\\SD Card", L"sd card\\", L"\\SD CARD\\inner"}) {
    ASSERT_TRUE(GetDiskFreeSpaceExW(path, &available, &total, &free)) << path;
    EXPECT_EQ(total.QuadPart, 2048u * 1024);
    EXPECT_EQ(free.QuadPart, 1000u * 1024);
  }
  ASSERT_EQ(storage_->add_card("sd card", 2048, 900), "");  // new figures, same card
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
  const char* names[] = {"", ".", "..", "a\\b", "a/b", "C:", "a*", "x\x01y", "file.txt"};
  for (const char* name : names) EXPECT_NE(storage_->add_card(name, 10, 5), "") << name;
  EXPECT_NE(storage_->add_card("Big", 10, 11), "");  // free above total
  EXPECT_TRUE(storage_->cards().empty());
  EXPECT_EQ(read_file(root_ / "file.txt"), "");
}

TEST_F(Cards, RemovingACardNeverDeletesFiles) {
  ASSERT_EQ(storage_->add_card("Empty", 10, 5), "");
  ASSERT_EQ(storage_->add_card("Used", 10, 5), "");
  write_file(root_ / "Used" / "photo.jpg", "jpeg");
  fs::create_directories(root_ / "Mine");
  ASSERT_EQ(storage_->add_card("Mine", 10, 5), "");

  for (const char* name : {"empty", "USED", "Mine"}) EXPECT_EQ(storage_->remove_card(name), "");
  EXPECT_FALSE(fs::exists(root_ / "Empty"));  // made by the card and empty
  EXPECT_EQ(read_file(root_ / "Used" / "photo.jpg"), "jpeg");
  EXPECT_TRUE(fs::is_directory(root_ / "Mine"));  // was there before the card
  EXPECT_EQ(listing(L"*"), "Mine 16 0; Used 16 0; ");
  EXPECT_NE(storage_->remove_card("Used"), "");  // no longer a card
}

TEST_F(Cards, ListedAfterTheRootWithMissingFoldersMarked) {
  storage_->set_root_limit(4096);
  EXPECT_EQ(storage_->add_card("Storage Card", 2048, 1000), "");
  EXPECT_EQ(storage_->add_card("Gone", 10, 5), "");
  fs::remove(root_ / "Gone");
  EXPECT_EQ(storage_->list(), (std::vector<std::string>{
                                  "root total_kb 4 free_kb 4",
                                  "card \"Gone\" total_kb 10 free_kb 5 missing",
                                  "card \"Storage Card\" total_kb 2048 free_kb 1000",
                              }));
  EXPECT_NE(storage_->remove_card("Nothing"), "");
  EXPECT_NE(storage_->add_card("../x", 10, 5), "");
  EXPECT_EQ(storage_->remove_card("storage card"), "");
  EXPECT_EQ(storage_->cards().size(), 1u);
}

TEST_F(Cards, AnUnreadableCardListStopsTheDeviceAndIsKept) {
  write_file(card_list(), "2048 1000 1 Storage Card\nnot a card line\n");
  std::string error;
  EXPECT_EQ(storage::Storage::open({root_, card_list(), std::nullopt, std::nullopt}, &error), nullptr);
  EXPECT_NE(error.find("line 2"), std::string::npos) << error;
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
  storage_->set_memory(storage::MemoryFigures{8ull << 30, 6ull << 30});  // a 32-bit device
  GlobalMemoryStatus(&status);
  EXPECT_EQ(status.dwTotalPhys, 0xFFFFFFFFu);
  EXPECT_EQ(status.dwAvailPhys, 0xFFFFFFFFu);
  EXPECT_EQ(status.dwMemoryLoad, 25u);
  SetLastError(0);
  GlobalMemoryStatus(nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace storage_test
