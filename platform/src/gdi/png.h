// PNG files of surfaces: the device console's screenshots, and golden
// images for tests.
#pragma once

#include <cstddef>
#include <string>

#include "gdi/surface.h"
#include "kernel/error.h"

namespace gdi {

// Writes `surface` as an 8-bit RGB PNG at `path` (a host path). Fails
// with the error of the failing host call ("cannot write PATH: REASON"),
// ERROR_INVALID_PARAMETER for a surface without pixels; a failed write
// leaves no partial file behind.
kernel::Status write_png(const Surface& surface, const std::string& path);

// Reads a PNG (any colour type and depth, converted to 8-bit RGB; alpha is
// dropped). Fails with the host error of opening it ("cannot open PATH:
// REASON"), or ERROR_BADDB for a file that is not a readable PNG.
kernel::Result<Surface> read_png(const std::string& path);

// How two surfaces differ: pixels count as differing when any channel
// differs by more than `channel_tolerance`; the images match when the
// sizes agree and at most `allowed_pixels` pixels differ.
struct Comparison {
  bool same_size = false;
  size_t differing = 0;
  int worst_channel = 0;  // largest channel difference seen
  bool matches = false;
  std::string summary;  // one line for a test failure message
};
Comparison compare(const Surface& actual, const Surface& expected, int channel_tolerance,
                   size_t allowed_pixels);

}  // namespace gdi
