// kestrune_icon_png OUT.png: the program's icon, as the device's window and
// tray show it (program_identity.h), written as an 8-bit RGBA PNG for the
// desktop's icon theme. A build step: the installed icon is the program's.
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "display/program_identity.h"
#include "program.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "kestrune_icon_png: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: kestrune_icon_png OUT.png");
  std::string error;
  const std::unique_ptr<host::ProgramResources> resources = host::ProgramResources::load(&error);
  if (!resources) return fail(error);
  const host::ProgramIdentity identity = host::program_identity();
  if (identity.icon_pixels.empty()) return fail("the program has no icon");

  // Straight alpha, as the icon's pixels are; 0xAARRGGBB to R, G, B, A.
  std::vector<png_byte> bytes;
  bytes.reserve(identity.icon_pixels.size() * 4);
  for (const uint32_t pixel : identity.icon_pixels) {
    bytes.push_back(static_cast<png_byte>(pixel >> 16));
    bytes.push_back(static_cast<png_byte>(pixel >> 8));
    bytes.push_back(static_cast<png_byte>(pixel));
    bytes.push_back(static_cast<png_byte>(pixel >> 24));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(identity.icon_width);
  image.height = static_cast<png_uint_32>(identity.icon_height);
  image.format = PNG_FORMAT_RGBA;
  const bool written = png_image_write_to_file(&image, argv[1], 0, bytes.data(), 0, nullptr);
  png_image_free(&image);
  return written ? 0 : fail(std::string("cannot write ") + argv[1]);
}
