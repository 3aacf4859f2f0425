// kestrune_icon_png OUT_DIR: the program's icon, decoded from its own icon
// resource, written for the desktop's icon theme as
// OUT_DIR/<W>x<H>/apps/kestrune.png, one file for each image of the icon.
// A build step: the installed icon is the one the program shows.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "resource_ids.h"
#include "resources/embedded.h"
#include "resources/icon.h"
#include "resources/module.h"

namespace {

int fail(const std::string& message) {
  std::fprintf(stderr, "kestrune_icon_png: %s\n", message.c_str());
  return 1;
}

// 8-bit RGBA with straight alpha, as the icon's pixels are.
bool write_rgba_png(const resources::IconImage& icon, const std::string& path) {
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
  if (argc != 2) return fail("usage: kestrune_icon_png OUT_DIR");
  auto module = resources::Module::load(resources::embedded("kestrune"));
  if (!module.ok()) return fail("the program's resources do not load: " + module.error().message());
  const resources::Entry* group = module.value()->find(resources::kTypeGroupIcon, IDI_KESTRUNE);
  if (!group) return fail("the program has no icon");
  auto entries = resources::decode_icon_group(group->data);
  if (!entries.ok()) return fail("the icon's group does not parse: " + entries.error().message());
  for (const resources::IconGroupEntry& entry : entries.value()) {
    const resources::Entry* data = module.value()->find(resources::kTypeIcon, entry.id);
    if (!data) return fail("the icon lists an image it lacks: " + std::to_string(entry.id));
    auto icon = resources::decode_icon_image(data->data);
    if (!icon.ok()) return fail("an icon image does not parse: " + icon.error().message());
    const std::filesystem::path folder = std::filesystem::path(argv[1]) /
        (std::to_string(icon->width) + "x" + std::to_string(icon->height)) / "apps";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::string path = (folder / "kestrune.png").string();
    if (error || !write_rgba_png(icon.value(), path)) return fail("cannot write " + path);
  }
  return 0;
}
