// Dialog templates: the classic form (DIALOG) and the extended form
// (DIALOGEX, which starts with version 1 and signature 0xFFFF).
//
// Classic header: DWORD style, DWORD extended style, WORD item count,
// short x, y, cx, cy; then menu, class and caption; with the set-font style
// bit, WORD point size and the face name. Extended header: WORD 1,
// WORD 0xFFFF, DWORD help id, DWORD extended style, DWORD style, WORD item
// count, x, y, cx, cy, menu, class, caption; with the font bit (or the
// shell-font bits) WORD point size, WORD weight, BYTE italic, BYTE charset
// and the face name. Menu and class are 0x0000 (none), 0xFFFF + ordinal, or
// a string; the caption is a string. Items follow, each DWORD aligned:
// classic: DWORD style, DWORD extended style, x, y, cx, cy, WORD id;
// extended: DWORD help id, DWORD extended style, DWORD style, x, y, cx, cy,
// DWORD id; then class (0xFFFF + ordinal or string), title (0xFFFF +
// ordinal or string), WORD count of creation bytes, the bytes.
// Coordinates are dialog units.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/types.h"
#include "resources/reader.h"
#include "resources/res_file.h"

namespace resources {

inline constexpr DWORD kDialogSetFont = 0x00000040;  // DS_SETFONT
inline constexpr DWORD kDialogShellFont = 0x00000048;  // DS_SETFONT | DS_FIXEDSYS

// The predefined control classes by ordinal.
inline constexpr WORD kClassButton = 0x0080;
inline constexpr WORD kClassEdit = 0x0081;
inline constexpr WORD kClassStatic = 0x0082;
inline constexpr WORD kClassListBox = 0x0083;
inline constexpr WORD kClassScrollBar = 0x0084;
inline constexpr WORD kClassComboBox = 0x0085;

struct DialogItem {
  DWORD help_id = 0;  // extended form only
  DWORD style = 0;
  DWORD ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  DWORD id = 0;  // a WORD in the classic form
  ResourceId class_id;  // ordinal or name
  ResourceId title;  // text, or an ordinal (a resource, e.g. an icon)
  std::vector<uint8_t> creation_data;

  // kClassButton..kClassComboBox for an ordinal class or the name of a
  // predefined class ("BUTTON", "Edit", ...), else 0.
  WORD predefined_class() const;
};

struct DialogTemplate {
  bool extended = false;
  DWORD help_id = 0;
  DWORD style = 0;
  DWORD ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  std::optional<ResourceId> menu;
  std::optional<ResourceId> class_name;
  std::wstring caption;
  bool has_font = false;  // the style asked for a font
  WORD point_size = 0;
  WORD weight = 0;  // extended form only
  BYTE italic = 0;  // extended form only
  BYTE charset = 0;  // extended form only
  std::wstring face;
  std::vector<DialogItem> items;
};

kernel::Result<DialogTemplate> decode_dialog(std::span<const uint8_t> data);

}  // namespace resources
