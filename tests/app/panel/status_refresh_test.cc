// The status refresh: the time-left estimate and its texts, the battery
// snapshot, the indicator's width and when the indicator is invalidated.
#include <math.h>

#include "app/panel/fixture.h"

namespace panel_test {
namespace {

// One row of the estimate table. The hours follow percent x capacity / 100 / current / 2, so 45 x
// 1100 / 100 / 330 / 2 = 0.75, and the text gives minutes (M) below one hour and hours (H) from
// one hour on.
struct Estimate {
  int percent;
  DWORD capacity;
  LONG current;
  float hours;
  const char* status;
};

TEST(EstimateTimeLeftTest, HoursAndStatusTexts) {
  const Estimate cases[] = {
      {45, 1100, 330, 0.75f, "45.0M"},     {60, 1100, 220, 1.5f, "1.5H"},
      {50, 1100, -200, -1.375f, "-82.5M"},  // charging: negative, so minutes
      {100, 1100, 550, 1.0f, "1.0H"},  // exactly one hour reads in hours
      {0, 1100, 220, 0.0f, "0.0M"},
  };
  for (const Estimate& c : cases) {
    SCOPED_TRACE(c.status);
    const float hours = EstimateTimeLeft(c.percent, c.capacity, c.current);
    // Exact float comparison works because these results (0.75, 1.5, -1.375, 1 and 0) have exact
    // binary forms; a new row with a value such as 1.1 would need a tolerance.
    EXPECT_EQ(hours, c.hours);
    WCHAR text[STATUS_TEXT_CHARS];
    FormatTimeLeftStatus(hours, text);
    EXPECT_EQ(narrow(text), c.status);
  }
}

TEST(EstimateTimeLeftTest, NoCurrentReadsUnknown) {
  // Percent 0 with no current is the 0/0 case, where a plain float division gives NaN rather than
  // infinity. isfinite rejects both, and both must read as the same unknown text.
  for (int percent : {0, 57, 255}) {
    const float hours = EstimateTimeLeft(percent, 1100, 0);
    EXPECT_FALSE(isfinite(hours)) << percent;
    WCHAR text[STATUS_TEXT_CHARS];
    FormatTimeLeftStatus(hours, text);
    EXPECT_EQ(narrow(text), "--.-H") << percent;
  }
}

// Tests set the simulated battery first, then tick, then compare AppState with the readings. The
// window helpers ask the indicator itself, so moving, raising and repainting are checked apart
// from the stored state.
class StatusRefreshTest : public PanelTest {
 protected:
  // Drains at `current` on batteries.
  void OnBattery(BYTE percent, LONG current) {
    device().battery().set_ac(AC_LINE_OFFLINE);
    device().battery().set_percent(percent);
    device().battery().set_current(current);
  }
  RECT Frame() {
    RECT frame{};
    GetWindowRect(device().indicator(), &frame);
    return frame;
  }
  bool Topmost() {
    return (GetWindowLongW(device().indicator(), GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  }
  bool IndicatorInvalidated() { return PanelDevice::Invalidated(device().indicator()); }
};

TEST_F(StatusRefreshTest, FirstTickStoresTheSnapshotAndRepaints) {
  OnBattery(45, 330);
  device().battery().set_backup_percent(90);
  device().battery().set_backup_voltage(3100);
  // No BYTE reading can equal -1, so the first tick finds a changed percent whatever the battery
  // reports.
  EXPECT_EQ(AppState.battPercent, -1);
  device().Tick();
  EXPECT_EQ(AppState.battPercent, 45);
  EXPECT_FALSE(AppState.acOnline);
  EXPECT_EQ(AppState.battCurrent, 330);
  EXPECT_EQ(AppState.backupPercent, 90u);
  EXPECT_EQ(AppState.backupVoltage, 3100u);
  EXPECT_EQ(narrow(AppState.statusText), "45.0M");
  EXPECT_TRUE(IndicatorInvalidated());
}

TEST_F(StatusRefreshTest, UnknownPercentIsStoredAsFullButEstimatedRaw) {
  OnBattery(BATTERY_PERCENTAGE_UNKNOWN, 2550);
  device().Tick();
  EXPECT_EQ(AppState.battPercent, 100);
  // 255 x 1100 / 100 / 2550 / 2 = 0.55 h, where 100 would give 0.2157 h.
  EXPECT_EQ(narrow(AppState.statusText), "33.0M");
}

// The text and acOnline are decided separately: all three statuses here read CHRG, but only
// AC_LINE_ONLINE sets acOnline.
TEST_F(StatusRefreshTest, LineStatusSetsChargingAndExternalPower) {
  struct Line {
    BYTE status;
    BOOL online;
  };
  for (const Line line : {Line{AC_LINE_ONLINE, TRUE}, Line{AC_LINE_BACKUP_POWER, FALSE},
                          Line{AC_LINE_UNKNOWN, FALSE}}) {
    SCOPED_TRACE(line.status);
    // Emptied on each pass, or the CHRG left by the previous status would satisfy the check
    // without this tick writing anything.
    wcscpy(AppState.statusText, L"");
    device().battery().set_ac(line.status);
    device().Tick();
    EXPECT_EQ(AppState.acOnline, line.online);
    EXPECT_EQ(narrow(AppState.statusText), "CHRG");
  }
}

// The unknown text keeps the indicator at least as wide as it was made (50
// and 35 pixels), so the percent and the gauge are not squeezed.
TEST_F(StatusRefreshTest, NoCurrentShowsUnknownAtNoLessThanTheCreationWidth) {
  struct Size {
    Screen screen;
    int width;
  };
  for (const Size size : {Size{kLargeScreen, 70}, Size{kSmallScreen, 35}}) {
    SCOPED_TRACE(size.width);
    Start(size.screen);
    // Taken before the first tick, while the indicator still has the size it was created with.
    const RECT created = Frame();
    OnBattery(80, 0);
    device().Tick();
    EXPECT_EQ(narrow(AppState.statusText), "--.-H");
    EXPECT_EQ(Frame().right - Frame().left, size.width);
    EXPECT_GE(Frame().right - Frame().left, created.right - created.left);
    EXPECT_EQ(Frame().right, created.right);
  }
}

// The indicator grows to the left by one character's width, its right edge
// and height kept, on both taskbar sizes.
TEST_F(StatusRefreshTest, WidthFollowsTheTextKeepingTheRightEdge) {
  struct Size {
    Screen screen;
    int before, after;
  };
  // Each character takes 14 pixels on the large screen and 7 on the small one: "1.5H" is 4 x 14 =
  // 56 wide and "45.0M" is 5 x 14 = 70, so the left edge moves by 14.
  for (const Size size : {Size{kLargeScreen, 56, 70}, Size{kSmallScreen, 28, 35}}) {
    SCOPED_TRACE(size.before);
    Start(size.screen);
    OnBattery(60, 220);
    device().Tick();
    ASSERT_EQ(narrow(AppState.statusText), "1.5H");
    const RECT before = Frame();
    EXPECT_EQ(before.right - before.left, size.before);

    device().battery().set_percent(45);
    device().battery().set_current(330);
    device().Tick();
    ASSERT_EQ(narrow(AppState.statusText), "45.0M");
    const RECT after = Frame();
    EXPECT_EQ(after.right - after.left, size.after);
    EXPECT_EQ(after.right, before.right);
    EXPECT_EQ(after.left, before.left - (size.after - size.before));
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.bottom, before.bottom);
    EXPECT_TRUE(Topmost());
  }
}

TEST_F(StatusRefreshTest, QuietTickNeitherMovesNorInvalidates) {
  OnBattery(45, 330);
  device().Tick();
  // Unmarked, so that a SetWindowPos with HWND_TOPMOST would show.
  SetWindowPos(device().indicator(), HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Drops the repaint the first tick asked for; left pending, it would look as if the second tick
  // had invalidated the indicator.
  device().Validate();
  const RECT before = Frame();
  device().Tick();
  EXPECT_FALSE(IndicatorInvalidated());
  EXPECT_FALSE(Topmost());
  const RECT after = Frame();
  EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(StatusRefreshTest, ForcedRedrawRepaintsOnceAndClears) {
  OnBattery(45, 330);
  device().Tick();
  device().Validate();
  // The battery readings stay the same, so the flag alone accounts for the repaint. The tick must
  // also clear it, or every later tick would repaint too.
  AppState.forceRedraw = TRUE;
  device().Tick();
  EXPECT_TRUE(IndicatorInvalidated());
  EXPECT_FALSE(AppState.forceRedraw);
  device().Validate();
  device().Tick();
  EXPECT_FALSE(IndicatorInvalidated());
}

// A change the indicator shows and the panel does not (external power
// becoming backup power: "CHRG" and "N/A - Charging" either way).
TEST_F(StatusRefreshTest, WithoutAnIndicatorAChangeRepaintsNoOtherWindow) {
  device().battery().set_ac(AC_LINE_ONLINE);
  device().Tick();
  device().ShowPanel(true);
  device().Tick();  // the panel's first survey repaints it
  // As the program runs without a taskbar.
  DestroyWindow(AppState.hwndIndicator);
  AppState.hwndIndicator = nullptr;
  device().Validate();
  ValidateRect(device().taskbar(), nullptr);
  device().battery().set_ac(AC_LINE_BACKUP_POWER);
  device().Tick();
  EXPECT_FALSE(AppState.acOnline);
  EXPECT_EQ(narrow(AppState.statusText), "CHRG");
  EXPECT_FALSE(PanelDevice::Invalidated(device().main()));
  EXPECT_FALSE(PanelDevice::Invalidated(device().taskbar()));
}

TEST_F(StatusRefreshTest, OtherStylesKeepTheTextAndTheWidth) {
  Settings.Style = 1;
  OnBattery(45, 330);
  device().Tick();
  device().Validate();
  const RECT before = Frame();
  // In the style the other tests use, this would turn "45.0M" into "1.1H" and narrow the indicator
  // from five characters to four. Here the text stays empty, so nothing is resized or repainted.
  device().battery().set_current(220);  // a new estimate, nothing else
  device().Tick();
  EXPECT_EQ(narrow(AppState.statusText), "");
  EXPECT_FALSE(IndicatorInvalidated());
  const RECT after = Frame();
  EXPECT_TRUE(EqualRect(&before, &after));
  // A percent change still repaints.
  device().battery().set_percent(44);
  device().Tick();
  EXPECT_TRUE(IndicatorInvalidated());
}

// A visible panel shows battery figures of its own: a tick whose reading
// changes one of its lines repaints it, one whose lines read the same does
// not, and a hidden panel is left to its next showing.
TEST_F(StatusRefreshTest, AVisiblePanelRepaintsWhenItsBatteryLinesChange) {
  struct Change {
    const char* what;
    void (*apply)(power::SimulatedSource&);
    bool repaints;
  };
  const Change changes[] = {
      {"plugged in", [](power::SimulatedSource& b) { b.set_ac(AC_LINE_ONLINE); }, true},
      {"percent", [](power::SimulatedSource& b) { b.set_percent(30); }, true},
      {"current", [](power::SimulatedSource& b) { b.set_current(220); }, true},
      {"voltage", [](power::SimulatedSource& b) { b.set_voltage(3900); }, true},
      {"backup voltage", [](power::SimulatedSource& b) { b.set_backup_voltage(2900); }, true},
      {"backup percent", [](power::SimulatedSource& b) { b.set_backup_percent(80); }, true},
      // 4.013 V still reads 4.01V.
      {"a millivolt", [](power::SimulatedSource& b) { b.set_voltage(4013); }, false},
      {"nothing", [](power::SimulatedSource&) {}, false},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    Start(kLargeScreen);
    OnBattery(45, 330);
    device().battery().set_voltage(4012);
    device().battery().set_backup_voltage(3000);
    device().battery().set_backup_percent(100);
    device().Tick();
    device().ShowPanel(true);
    change.apply(device().battery());
    device().Tick();
    EXPECT_EQ(PanelDevice::Invalidated(device().main()), change.repaints);
  }
  // Hidden, the panel is painted afresh when it is shown.
  device().ShowPanel(false);
  device().battery().set_ac(AC_LINE_ONLINE);
  device().Tick();
  EXPECT_FALSE(PanelDevice::Invalidated(device().main()));
}

}  // namespace
}  // namespace panel_test
