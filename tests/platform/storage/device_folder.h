// A fresh device folder for each test: root/ (the device file system), the
// card list beside it, and outside/ holding a file the device must never
// reach. The storage over it is installed for the test's duration.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "storage/storage.h"
#include "support/error_line.h"
#include "support/temp_folder.h"

namespace storage_test {

namespace fs = std::filesystem;

class DeviceFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = folder_.path();
    root_ = base_ / "root";
    outside_ = base_ / "outside";
    fs::create_directories(outside_);
    write_file(outside_ / "secret.txt", "secret");
    open_storage();
  }

  void TearDown() override {
    scope_.reset();
    storage_.reset();
  }

  // (Re)opens the storage over the folder, as a device restart does.
  void open_storage(std::optional<uint64_t> limit = std::nullopt) {
    scope_.reset();
    storage_.reset();
    auto opened = storage::Storage::open({root_, card_list(), limit, std::nullopt});
    ASSERT_TRUE(opened) << opened.error().message();
    storage_ = *opened;
    scope_.emplace(storage_);
  }

  fs::path card_list() const { return base_ / "cards.txt"; }

  static void write_file(const fs::path& path, const std::string& text) {
    test_support::write_file(path, text);
  }
  static std::string read_file(const fs::path& path) { return test_support::read_file(path); }
  // What outside/ holds, names and contents, to show nothing there changed.
  std::string outside_state() const {
    std::string state;
    for (const auto& entry : fs::recursive_directory_iterator(outside_))
      state += entry.path().filename().string() + "=" + read_file(entry.path()) + ";";
    return state;
  }

  test_support::TempFolder folder_{"kestrune-storage"};
  fs::path base_, root_, outside_;
  std::shared_ptr<storage::Storage> storage_;
  std::optional<storage::StorageScope> scope_;
};

}  // namespace storage_test
