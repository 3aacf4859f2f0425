// A device on the simulated clock in `folder`, opened in this process for
// the host's tests. A device that cannot be opened fails the test with the
// reason and comes back null.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "device.h"

namespace host::testing {

inline std::unique_ptr<Device> open_sim_device(const std::string& folder,
                                               DeviceOptions options = {}) {
  options.clock = DeviceOptions::Clock::sim;
  auto opened = Device::open(options, DeviceFiles::in(folder, ""));
  EXPECT_TRUE(opened) << opened.error().message();
  return opened ? std::move(opened).value() : nullptr;
}

}  // namespace host::testing
