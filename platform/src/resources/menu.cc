#include "resources/menu.h"

namespace resources {
namespace {

constexpr int kMaxDepth = 16;

// Reads the items of one level up to the one marked as its end.
bool read_level(Reader& reader, std::vector<MenuItem>& out, int depth) {
  if (depth > kMaxDepth) {
    reader.fail("pop-ups nest too deep");
    return false;
  }
  for (;;) {
    MenuItem item;
    const WORD flags = reader.u16("menu item runs past the end (missing end mark)");
    const bool popup = (flags & kMenuPopup) != 0;
    if (!popup) item.id = reader.u16("menu item id");
    item.text = to_wide(reader.u16_string("menu item text is not terminated"));
    if (!reader.ok()) return false;
    item.flags = static_cast<WORD>(flags & ~kMenuEnd);
    if (!popup && item.id == 0 && item.text.empty()) item.flags |= kMenuSeparator;
    if (popup && !read_level(reader, item.items, depth + 1)) return false;
    out.push_back(std::move(item));
    // Tests the local flags, since the end bit was stripped from item.flags.
    if (flags & kMenuEnd) return true;
  }
}

}  // namespace

kernel::Result<std::vector<MenuItem>> decode_menu(std::span<const uint8_t> data) {
  Reader reader(data);
  const WORD version = reader.u16("menu header");
  const WORD header_size = reader.u16("menu header");
  if (!reader.ok()) return invalid_data(reader.fault());
  if (version != 0)
    return invalid_data("menu version " + std::to_string(version) + " is not supported", 0);
  reader.take(header_size, "menu header size runs past the end");
  std::vector<MenuItem> items;
  if (!read_level(reader, items, 1)) return invalid_data(reader.fault());
  return items;
}

}  // namespace resources
