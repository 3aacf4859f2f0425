// The memory and storage survey: device memory on every tick, the card scan
// while the panel is shown, and when the panel is invalidated.
#include <fstream>

#include "app/panel/fixture.h"
#include "support/error_line.h"

namespace panel_test {
namespace {

class StorageSurveyTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    // The first tick, at window creation, scans once whatever the panel.
    device().Tick();
    device().ShowPanel(true);
  }
  void AddCard(const std::string& name, uint64_t total_kb, uint64_t free_kb) {
    ASSERT_EQ(test_support::error_line(device().storage().add_card(name, total_kb, free_kb)), "");
  }
  void RemoveCard(const std::string& name) {
    ASSERT_EQ(test_support::error_line(device().storage().remove_card(name)), "");
  }
  // Card rows in use as "name total/free", one a row.
  static std::string CardRows() {
    std::string out;
    for (LONG i = 1; i < AppState.storageCount; ++i) {
      const StorageEntry& row = AppState.storage[i];
      out += narrow(row.name) + " " + std::to_string(row.totalKB) + "/" +
             std::to_string(row.freeKB) + "\n";
    }
    return out;
  }
  bool PanelInvalidated() { return PanelDevice::Invalidated(device().main()); }
  // One tick after forgetting pending repaints; true when it invalidated
  // the panel.
  bool TickRepaints() {
    device().Validate();
    device().Tick();
    return PanelInvalidated();
  }
};

constexpr LONGLONG kMemoryTotalKB = (kRootBytes + kTotalPhys) >> 10;
constexpr LONGLONG kMemoryFreeKB = (kRootBytes + kAvailPhys) >> 10;

TEST_F(StorageSurveyTest, NoCardLeavesDeviceMemoryAlone) {
  EXPECT_EQ(AppState.storageCount, 1);
  EXPECT_EQ(AppState.storage[0].totalKB, kMemoryTotalKB);
  EXPECT_EQ(AppState.storage[0].freeKB, kMemoryFreeKB);
  EXPECT_FALSE(AppState.rescanStorage);
  EXPECT_FALSE(TickRepaints());
}

TEST_F(StorageSurveyTest, OnlyCardsTakeRows) {
  std::filesystem::create_directory(device().root() / "Plain Folder");
  std::ofstream(device().root() / "file.txt") << "x";
  AddCard("SD Card", 2048, 1024);
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(CardRows(), "SD Card 2048/1024\n");
}

TEST_F(StorageSurveyTest, RemovedCardMovesTheNextOneUp) {
  AddCard("A Card", 1000, 500);
  AddCard("B Card", 2000, 500);  // the same free figure as A's
  device().Tick();
  ASSERT_EQ(AppState.storageCount, 3);
  RemoveCard("A Card");
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(AppState.storageCount, 2);
  // B's own total, though its free figure equals what row 1 held.
  EXPECT_EQ(narrow(AppState.storage[1].name), "B Card");
  EXPECT_EQ(AppState.storage[1].totalKB, 2000);
  EXPECT_EQ(AppState.storage[1].freeKB, 500);
}

TEST_F(StorageSurveyTest, RemovedLastCardDisappears) {
  AddCard("SD Card", 2048, 1024);
  device().Tick();
  RemoveCard("SD Card");
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(AppState.storageCount, 1);
  // Back in the row it held, with its figures unchanged: only the count
  // says it is there again.
  AddCard("SD Card", 2048, 1024);
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(AppState.storageCount, 2);
}

TEST_F(StorageSurveyTest, NineCardsFillTheTable) {
  for (int i = 0; i < 11; ++i) AddCard("Card " + std::string(1, char('A' + i)), 100 + i, 50);
  device().Tick();
  EXPECT_EQ(AppState.storageCount, 10);
  EXPECT_EQ(narrow(AppState.storage[1].name), "Card A");
  EXPECT_EQ(narrow(AppState.storage[9].name), "Card I");
  EXPECT_EQ(AppState.storage[9].totalKB, 108);
}

TEST_F(StorageSurveyTest, UnchangedFreeKeepsTheTotal) {
  AddCard("SD Card", 2048, 1024);
  device().Tick();
  AddCard("SD Card", 4096, 1024);
  EXPECT_FALSE(TickRepaints());
  EXPECT_EQ(AppState.storage[1].totalKB, 2048);
  AddCard("SD Card", 4096, 1000);
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(AppState.storage[1].totalKB, 4096);
  EXPECT_EQ(AppState.storage[1].freeKB, 1000);
}

TEST_F(StorageSurveyTest, HiddenPanelMeasuresMemoryOnly) {
  device().ShowPanel(false);
  AddCard("SD Card", 2048, 1024);
  device().storage().set_memory(storage::MemoryFigures{kTotalPhys, kAvailPhys - 4096});
  EXPECT_FALSE(TickRepaints());
  EXPECT_EQ(AppState.storage[0].freeKB, kMemoryFreeKB - 4);
  EXPECT_EQ(AppState.storageCount, 1);
  // Shown again, the next tick lists the card.
  device().ShowPanel(true);
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(AppState.storageCount, 2);
}

// Device memory: the root volume plus physical memory, both figures.
TEST_F(StorageSurveyTest, MemoryChangeRepaintsAVisiblePanel) {
  device().storage().set_memory(storage::MemoryFigures{kTotalPhys + 8192, kAvailPhys - 2048});
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(AppState.storage[0].freeKB, kMemoryFreeKB - 2);
  EXPECT_EQ(AppState.storage[0].totalKB, kMemoryTotalKB + 8);
  EXPECT_FALSE(TickRepaints());
}

// The platform's longest card name fills the row's name and, with "\\" and
// the terminator, the path exactly.
TEST_F(StorageSurveyTest, LongestNameFitsRowAndPath) {
  const std::string longest(254, 'L');
  AddCard(longest, 2048, 1024);
  AddCard("SD Card", 4096, 2048);
  EXPECT_TRUE(TickRepaints());
  EXPECT_EQ(CardRows(), longest + " 2048/1024\nSD Card 4096/2048\n");
  EXPECT_FALSE(TickRepaints());
}

}  // namespace
}  // namespace panel_test
