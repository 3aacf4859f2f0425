// kestrune_icon_png DIR: the program's icon, as the device's window and tray
// show it (program_identity.h), at every size its icon resource has, written
// as 8-bit RGBA PNGs in an icon theme's layout: DIR/16x16/apps/kestrune.png,
// DIR/32x32/apps/kestrune.png, ... A build step: the installed icon is the
// program's.
#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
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

bool make_folder(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool write_png(const host::ProgramIcon& icon, const std::string& path) {
  // Straight alpha, as the icon's pixels are; 0xAARRGGBB to R, G, B, A.
  std::vector<png_byte> bytes;
  bytes.reserve(icon.pixels.size() * 4);
  for (const uint32_t pixel : icon.pixels) {
    bytes.push_back(static_cast<png_byte>(pixel >> 16));
    bytes.push_back(static_cast<png_byte>(pixel >> 8));
    bytes.push_back(static_cast<png_byte>(pixel));
    bytes.push_back(static_cast<png_byte>(pixel >> 24));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(icon.width);
  image.height = static_cast<png_uint_32>(icon.height);
  image.format = PNG_FORMAT_RGBA;
  const bool written = png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr);
  png_image_free(&image);
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: kestrune_icon_png DIR");
  const auto resources = host::ProgramResources::load();
  if (!resources) return fail(resources.error().message());
  const std::vector<host::ProgramIcon> icons = host::program_icons();
  if (icons.empty()) return fail("the program has no icon");
  const std::string root = argv[1];
  if (!make_folder(root)) return fail("cannot make " + root + ": " + std::strerror(errno));
  for (const host::ProgramIcon& icon : icons) {
    const std::string size =
        root + "/" + std::to_string(icon.width) + "x" + std::to_string(icon.height);
    const std::string apps = size + "/apps";
    if (!make_folder(size) || !make_folder(apps))
      return fail("cannot make " + apps + ": " + std::strerror(errno));
    const std::string path = apps + "/kestrune.png";
    if (!write_png(icon, path)) return fail("cannot write " + path);
  }
  return 0;
}
