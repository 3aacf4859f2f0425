// Menu templates (the standard MENU resource) as a tree of items.
//
// Data: a header of two WORDs (version 0, offset to the items from the end
// of the header), then items. A pop-up item is WORD flags (with the pop-up
// bit) and its text, followed by its own items; a command item is WORD
// flags, WORD id and its text. The end bit marks the last item of each
// level. A command item with flags, id and text all empty is a separator.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "device/types.h"
#include "resources/reader.h"

namespace resources {

// Item flags as stored (and as the menu calls use them).
inline constexpr WORD kMenuGrayed = 0x0001;
inline constexpr WORD kMenuDisabled = 0x0002;
inline constexpr WORD kMenuChecked = 0x0008;
inline constexpr WORD kMenuPopup = 0x0010;
inline constexpr WORD kMenuBarBreak = 0x0020;
inline constexpr WORD kMenuBreak = 0x0040;
inline constexpr WORD kMenuEnd = 0x0080;
inline constexpr WORD kMenuSeparator = 0x0800;

struct MenuItem {
  // The stored flags without kMenuEnd; kMenuSeparator is set on separators.
  WORD flags = 0;
  WORD id = 0;  // 0 for pop-ups and separators
  std::wstring text;
  std::vector<MenuItem> items;  // a pop-up's items

  bool popup() const { return (flags & kMenuPopup) != 0; }
  bool separator() const { return (flags & kMenuSeparator) != 0; }
};

// The top-level items. Pop-ups nest at most 16 deep.
kernel::Result<std::vector<MenuItem>> decode_menu(std::span<const uint8_t> data);

}  // namespace resources
