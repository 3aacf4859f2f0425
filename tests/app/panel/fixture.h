// The status panel's tests run on a PanelDevice: one per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/panel/panel_device.h"

namespace panel_test {

// Wide text as ASCII for comparisons.
inline std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
  return out;
}

class PanelTest : public ::testing::Test {
 protected:
  // A fresh device; the previous one ends first, since each installs
  // process-wide scopes.
  void Start(Screen screen) {
    device_.reset();
    device_ = std::make_unique<PanelDevice>(screen);
    ASSERT_TRUE(device_->ok()) << device_->error();
  }
  void SetUp() override { Start(kLargeScreen); }
  void TearDown() override { device_.reset(); }

  PanelDevice& device() { return *device_; }

  std::unique_ptr<PanelDevice> device_;
};

}  // namespace panel_test
