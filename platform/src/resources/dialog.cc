#include "resources/dialog.h"

namespace resources {
namespace {

// Menu and class fields: 0x0000 none, 0xFFFF + ordinal, or a string.
std::optional<ResourceId> read_optional_id(Reader& reader, const char* what) {
  const size_t start = reader.offset();
  const WORD first = reader.u16(what);
  if (!reader.ok() || first == 0) return std::nullopt;
  if (first == 0xFFFF) return ResourceId::from_ordinal(reader.u16(what));
  // The word just read is the first character of the name, so the reader goes back to take the
  // string whole.
  reader.seek(start, what);
  return ResourceId::from_name(to_wide(reader.u16_string(what)));
}

// Item class and title: 0xFFFF + ordinal, or a string (possibly empty).
ResourceId read_item_id(Reader& reader, const char* what) {
  const size_t start = reader.offset();
  const WORD first = reader.u16(what);
  // An empty id is returned on failure. Unlike in read_optional_id, a first word of 0 is not
  // special: it reads as an empty string, which is valid for a title.
  if (!reader.ok()) return {};
  if (first == 0xFFFF) return ResourceId::from_ordinal(reader.u16(what));
  reader.seek(start, what);
  return ResourceId::from_name(to_wide(reader.u16_string(what)));
}

// The two forms differ in field order as well as size: the extended one puts the help id first,
// swaps the two styles and widens the id to a DWORD.
void read_item(Reader& reader, bool extended, DialogItem& item) {
  reader.align(4, "dialog item runs past the end");
  if (extended) {
    item.help_id = reader.u32("dialog item help id");
    item.ex_style = reader.u32("dialog item extended style");
    item.style = reader.u32("dialog item style");
  } else {
    item.style = reader.u32("dialog item style");
    item.ex_style = reader.u32("dialog item extended style");
  }
  item.x = reader.i16("dialog item position");
  item.y = reader.i16("dialog item position");
  item.cx = reader.i16("dialog item size");
  item.cy = reader.i16("dialog item size");
  item.id = extended ? reader.u32("dialog item id") : reader.u16("dialog item id");
  item.class_id = read_item_id(reader, "dialog item class");
  // ok() is tested first so that a failed read, which also leaves an empty name, keeps its own
  // message.
  if (reader.ok() && !item.class_id.is_ordinal && item.class_id.name.empty())
    reader.fail("dialog item class is empty");
  item.title = read_item_id(reader, "dialog item title");
  const WORD extra = reader.u16("dialog item creation data size");
  auto bytes = reader.take(extra, "dialog item creation data runs past the end");
  item.creation_data.assign(bytes.begin(), bytes.end());
}

}  // namespace

WORD DialogItem::predefined_class() const {
  if (class_id.is_ordinal)
    return class_id.ordinal >= kClassButton && class_id.ordinal <= kClassComboBox ? class_id.ordinal
                                                                                  : 0;
  static const wchar_t* const kNames[] = {L"BUTTON",  L"EDIT",      L"STATIC",
                                          L"LISTBOX", L"SCROLLBAR", L"COMBOBOX"};
  // The index is added to kClassButton, so kNames must stay in ordinal order: LISTBOX at 3 gives
  // 0x0083.
  for (WORD i = 0; i < 6; ++i)
    if (class_id.matches(ResourceId::from_name(kNames[i])))
      return static_cast<WORD>(kClassButton + i);
  return 0;
}

kernel::Result<DialogTemplate> decode_dialog(std::span<const uint8_t> data) {
  Reader reader(data);
  DialogTemplate dialog;
  const WORD first = reader.u16("dialog header");
  const WORD second = reader.u16("dialog header");
  if (!reader.ok()) return invalid_data(reader.fault());
  dialog.extended = first == 1 && second == 0xFFFF;
  WORD count = 0;
  if (dialog.extended) {
    dialog.help_id = reader.u32("dialog help id");
    dialog.ex_style = reader.u32("dialog extended style");
    dialog.style = reader.u32("dialog style");
  } else {
    dialog.style = first | (DWORD{second} << 16);
    dialog.ex_style = reader.u32("dialog extended style");
  }
  const size_t count_offset = reader.offset();
  count = reader.u16("dialog item count");
  dialog.x = reader.i16("dialog position");
  dialog.y = reader.i16("dialog position");
  dialog.cx = reader.i16("dialog size");
  dialog.cy = reader.i16("dialog size");
  dialog.menu = read_optional_id(reader, "dialog menu");
  dialog.class_name = read_optional_id(reader, "dialog class");
  dialog.caption = to_wide(reader.u16_string("dialog caption is not terminated"));
  dialog.has_font = (dialog.style & kDialogSetFont) != 0;
  if (dialog.has_font) {
    dialog.point_size = reader.u16("dialog font size");
    if (dialog.extended) {
      dialog.weight = reader.u16("dialog font weight");
      dialog.italic = reader.u8("dialog font italic");
      dialog.charset = reader.u8("dialog font charset");
    }
    dialog.face = to_wide(reader.u16_string("dialog font face is not terminated"));
  }
  if (!reader.ok()) return invalid_data(reader.fault());
  // Each item takes at least 24 bytes, which bounds what a count can ask for.
  if (count > reader.remaining() / 24 + 1)
    return invalid_data("dialog item count " + std::to_string(count) + " runs past the end",
                        count_offset);
  dialog.items.resize(count);
  for (DialogItem& item : dialog.items) {
    read_item(reader, dialog.extended, item);
    if (!reader.ok()) return invalid_data(reader.fault());
  }
  return dialog;
}

}  // namespace resources
