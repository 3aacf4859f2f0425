// What the tray reads of the program itself: the program runs on a
// simulated device in this process, and the tray's readers see what its
// indicator shows.
#include <gtest/gtest.h>

#include <fstream>

#include "console/console.h"
#include "device.h"
#include "display/tray_scene.h"
#include "program.h"
#include "sim_device.h"
#include "support/temp_folder.h"

namespace host {
namespace {

class TrayProgram : public ::testing::Test {
 protected:
  // The program on a fresh device whose registry holds `values` (lines of
  // the program's key).
  void start(const std::string& values = "") {
    std::ofstream(folder_.path() + "/registry.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]\n"
        << values;
    device_ = testing::open_sim_device(folder_.path());
    ASSERT_TRUE(device_);
    console_ = std::make_unique<Console>(*device_);
    auto started = Program::start([](int) {});
    ASSERT_TRUE(started) << started.error().message();
    program_ = std::move(started).value();
    run("settle");
  }
  ~TrayProgram() override {
    console_.reset();
    device_.reset();  // before the program: the device's halt ends its threads
    program_.reset();
  }
  void run(const std::string& line) {
    const ConsoleReply reply = console_->execute(line);
    ASSERT_TRUE(reply.ok()) << line << ": " << reply.text();
  }
  IndicatorFace shown() {
    const std::optional<IndicatorFace> face = read_indicator(*device_);
    EXPECT_TRUE(face);
    return face.value_or(IndicatorFace{});
  }

  test_support::TempFolder folder_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Program> program_;
};

TEST_F(TrayProgram, TheIndicatorsFaceIsWhatItShows) {
  start();
  // The simulated battery at start: 80% on batteries, the program's
  // estimate of the time left, the gauge red.
  EXPECT_EQ(shown(), (IndicatorFace{80, "2.0H", 0xC00000u}));

  run("power percent 7");
  run("power current 900");
  run("clock advance 5000");  // the next refresh
  EXPECT_EQ(shown(), (IndicatorFace{7, "2.6M", 0xC00000u}));

  run("power ac 1");
  run("clock advance 5000");
  EXPECT_EQ(shown(), (IndicatorFace{7, "CHRG", 0x00FF00u}));  // green on external power
}

TEST_F(TrayProgram, AStyleWithoutAGaugeShowsNone) {
  start("\"Style\"=dword:00000001\n");
  EXPECT_EQ(shown(), (IndicatorFace{80, "", std::nullopt}));
}

}  // namespace
}  // namespace host
