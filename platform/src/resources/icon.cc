#include "resources/icon.h"

#include <png.h>

#include <cstring>

namespace resources {
namespace {

constexpr int kMaxIconSide = 256;
constexpr BYTE kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

kernel::Result<IconImage> decode_png(std::span<const uint8_t> data) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) {
    kernel::Error error = invalid_data(std::string("PNG image: ") + image.message, 0);
    png_image_free(&image);
    return error;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide ||
      image.height > kMaxIconSide) {
    png_image_free(&image);
    return invalid_data("PNG image size is not 1 to 256 pixels a side", 16);
  }
  // Blue, green, red, alpha in memory: 0xAARRGGBB as a little-endian word.
  image.format = PNG_FORMAT_BGRA;
  IconImage out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) {
    kernel::Error error = invalid_data(std::string("PNG image: ") + image.message, 0);
    png_image_free(&image);
    return error;
  }
  out.pixels.resize(bytes.size() / 4);
  for (size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) |
                    (static_cast<uint32_t>(bytes[4 * i + 3]) << 24);
  return out;
}

kernel::Result<IconImage> decode_bitmap(std::span<const uint8_t> data) {
  Reader reader(data);
  const DWORD header_size = reader.u32("bitmap header");
  const int32_t width = static_cast<int32_t>(reader.u32("bitmap width"));
  const int32_t double_height = static_cast<int32_t>(reader.u32("bitmap height"));
  const WORD planes = reader.u16("bitmap planes");
  const WORD bits = reader.u16("bitmap bit count");
  const DWORD compression = reader.u32("bitmap compression");
  reader.take(12, "bitmap header");
  const DWORD colours_used = reader.u32("bitmap colours used");
  reader.u32("bitmap colours important");
  if (!reader.ok()) return invalid_data(reader.fault());
  if (header_size < 40 || header_size > data.size())
    return invalid_data("bitmap header size is wrong", 0);
  if (width < 1 || width > kMaxIconSide) return invalid_data("bitmap width is not 1 to 256", 4);
  if (double_height < 2 || double_height > 2 * kMaxIconSide || double_height % 2 != 0)
    return invalid_data("bitmap height is not twice an icon height of 1 to 256", 8);
  if (planes != 1) return invalid_data("bitmap planes is not 1", 12);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return invalid_data("bitmap bit count " + std::to_string(bits) + " is not supported", 14);
  if (compression != 0) return invalid_data("compressed bitmaps are not supported", 16);

  const int height = double_height / 2;
  size_t palette_size = 0;
  if (bits <= 8) {
    palette_size = colours_used ? colours_used : (size_t{1} << bits);
    if (palette_size > (size_t{1} << bits)) return invalid_data("bitmap palette is too large", 32);
  }
  reader.seek(header_size, "bitmap header size runs past the end");
  std::vector<uint32_t> palette(palette_size);
  for (uint32_t& colour : palette)
    colour = reader.u32("bitmap palette runs past the end") & 0xFFFFFF;

  const size_t colour_stride = (size_t{static_cast<unsigned>(width)} * bits + 31) / 32 * 4;
  const size_t mask_stride = (static_cast<size_t>(width) + 31) / 32 * 4;
  const size_t colour_offset = reader.offset();
  auto colour_rows = reader.take(colour_stride * height, "bitmap colour data runs past the end");
  if (!reader.ok()) return invalid_data(reader.fault());
  const size_t mask_offset = reader.offset();
  std::span<const uint8_t> mask_rows;
  if (reader.remaining() >= mask_stride * height)
    mask_rows = reader.take(mask_stride * height, "mask");

  IconImage out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<size_t>(width) * height);
  bool any_alpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up.
    const uint8_t* row = colour_rows.data() + colour_stride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      uint32_t pixel = 0;
      switch (bits) {
        case 32:
          pixel = row[4 * x] | (row[4 * x + 1] << 8) | (row[4 * x + 2] << 16) |
                  (static_cast<uint32_t>(row[4 * x + 3]) << 24);
          any_alpha |= (pixel >> 24) != 0;
          break;
        case 24:
          pixel = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
          break;
        default: {
          const size_t bit = static_cast<size_t>(x) * bits;
          const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
          if (index >= palette.size())
            return invalid_data("bitmap colour index past the palette",
                                colour_offset + colour_stride * (height - 1 - y) + bit / 8);
          pixel = palette[index];
        }
      }
      out.pixels[static_cast<size_t>(y) * width + x] = pixel;
    }
  }
  if (bits == 32 && any_alpha) return out;
  if (mask_rows.empty()) return invalid_data("bitmap mask runs past the end", mask_offset);
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = mask_rows.data() + mask_stride * (height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const bool transparent = (row[x / 8] >> (7 - x % 8)) & 1;
      uint32_t& pixel = out.pixels[static_cast<size_t>(y) * width + x];
      pixel = (pixel & 0xFFFFFF) | (transparent ? 0u : 0xFF000000u);
    }
  }
  return out;
}

}  // namespace

kernel::Result<std::vector<IconGroupEntry>> decode_icon_group(std::span<const uint8_t> data) {
  Reader reader(data);
  const WORD reserved = reader.u16("icon group header");
  const WORD type = reader.u16("icon group header");
  const WORD count = reader.u16("icon group header");
  if (!reader.ok()) return invalid_data(reader.fault());
  if (reserved != 0 || type != 1) return invalid_data("not an icon group", 0);
  if (count == 0) return invalid_data("icon group is empty", 4);
  if (count > reader.remaining() / 14)
    return invalid_data("icon group entries run past the end", 4);
  std::vector<IconGroupEntry> entries(count);
  for (IconGroupEntry& entry : entries) {
    const BYTE width = reader.u8("icon group entry runs past the end");
    const BYTE height = reader.u8("icon group entry runs past the end");
    entry.width = width ? width : 256;
    entry.height = height ? height : 256;
    entry.color_count = reader.u8("icon group entry");
    reader.u8("icon group entry");
    entry.planes = reader.u16("icon group entry");
    entry.bit_count = reader.u16("icon group entry");
    entry.bytes = reader.u32("icon group entry");
    entry.id = reader.u16("icon group entry runs past the end");
    if (!reader.ok()) return invalid_data(reader.fault());
  }
  return entries;
}

kernel::Result<IconImage> decode_icon_image(std::span<const uint8_t> data) {
  if (data.size() >= sizeof kPngSignature &&
      std::memcmp(data.data(), kPngSignature, sizeof kPngSignature) == 0)
    return decode_png(data);
  return decode_bitmap(data);
}

}  // namespace resources
