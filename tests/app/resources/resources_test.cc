// The program's menu, menu bar, accelerators, strings, icon, high-resolution
// declaration and version, decoded from the compiled script and compared
// with the values the program and the shell rely on. Numbers are written
// out here rather than taken from resource_ids.h, so a wrong number in the
// header shows up as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "app/resources/fixture.h"
#include "resources/accelerators.h"
#include "resources/icon.h"
#include "resources/menu.h"
#include "resources/version.h"

namespace {

using namespace resources;
using app_resources_test::narrow;
using ProgramResources = app_resources_test::ProgramResources;

// Gives a predefined type its readable name. Types outside the table, and types that are
// themselves named, such as CEUX, fall back to the id's own to_string().
std::string type_name(const ResourceId& type) {
  static const std::map<WORD, std::string> kNames = {{kTypeIcon, "ICON"},
                                                     {kTypeMenu, "MENU"},
                                                     {kTypeDialog, "DIALOG"},
                                                     {kTypeString, "STRING"},
                                                     {kTypeAccelerator, "ACCELERATORS"},
                                                     {kTypeRcData, "RCDATA"},
                                                     {kTypeGroupIcon, "GROUP_ICON"},
                                                     {kTypeVersion, "VERSION"}};
  // A named type skips the lookup, since its ordinal says nothing about it.
  auto known = type.is_ordinal ? kNames.find(type.ordinal) : kNames.end();
  return known != kNames.end() ? known->second : type.to_string();
}

// Collects "TYPE name" for every entry and compares the set whole, so an added resource fails the
// test just as a lost one does. A set folds duplicates together, so a second copy of a resource in
// another language would show only through the language check in the loop.
TEST_F(ProgramResources, HoldsExactlyTheseResourcesAllInEnglishUs) {
  std::set<std::string> listed;
  for (const Entry& entry : module_->entries()) {
    EXPECT_EQ(entry.language, 1033) << type_name(entry.type) << " " << entry.name.to_string();
    listed.insert(type_name(entry.type) + " " + entry.name.to_string());
  }
  // String blocks hold sixteen strings each: block 1 has strings 0-15,
  // block 7 strings 96-111. The icon images are numbered by the compiler.
  EXPECT_EQ(listed, (std::set<std::string>{"ACCELERATORS #3", "CEUX HI_RES_AWARE", "DIALOG #103",
                                           "DIALOG #106", "GROUP_ICON #102", "ICON #1", "ICON #2",
                                           "MENU #102", "RCDATA #102", "STRING #1", "STRING #7",
                                           "VERSION #1"}));
}

// Writes one line per item, indented two spaces per level, then descends into its children; an
// item without any ends the recursion. A pop-up is shown by its text in brackets, without an id.
void print_menu(const std::vector<MenuItem>& items, int depth, std::string& out) {
  for (const MenuItem& item : items) {
    out += std::string(depth * 2, ' ');
    if (item.separator())
      out += "----";
    else if (item.popup())
      out += "[" + narrow(item.text) + "]";
    else
      out += std::to_string(item.id) + " " + narrow(item.text);
    // Whatever flags remain after the pop-up and separator bits are printed, so an item that
    // became greyed or checked would no longer match the expected text.
    if (WORD extra = item.flags & ~(kMenuPopup | kMenuSeparator))
      out += " flags " + std::to_string(extra);
    out += "\n";
    print_menu(item.items, depth + 1, out);
  }
}

TEST_F(ProgramResources, OptionsMenuIsOnePopupOfCommandsAndSeparators) {
  auto menu = decode_menu(data(kTypeMenu, 102));
  ASSERT_TRUE(menu.ok()) << menu.error().message();
  std::string out;
  // Starts at depth 0, so the pop-up itself is not indented and its commands are indented by two
  // spaces.
  print_menu(menu.value(), 0, out);
  EXPECT_EQ(out,
            "[Options]\n"
            "  40005 Configuration\n"
            "  ----\n"
            "  40012 TurnOff\n"
            "  ----\n"
            "  40022 Status\n"
            "  ----\n"
            "  40016 Soft Reset\n"
            "  ----\n"
            "  40003 About\n"
            "  40006 Quit\n");
}

TEST_F(ProgramResources, MenuBarIsNineWordsNamingTheMenuAndOneButton) {
  auto bytes = data(kTypeRcData, 102);
  // Nine words of two bytes. This must stop the test on another size, because the memcpy below
  // copies bytes.size() bytes into room for exactly 18.
  ASSERT_EQ(bytes.size(), 18u);
  std::vector<WORD> words(9);
  // Copied rather than read through a WORD pointer, as the byte span promises no alignment. The
  // words are taken in the machine's own order, which must be little-endian.
  std::memcpy(words.data(), bytes.data(), bytes.size());
  EXPECT_EQ(words, (std::vector<WORD>{102,  // the menu whose pop-ups the buttons drop down
                                      1,  // one button
                                      0xFFFE,  // no image
                                      40001,  // its command
                                      0x0004,  // enabled
                                      0x0018,  // drop-down, sized to its caption
                                      104,  // caption string "Options"
                                      0,  // reserved
                                      0}));  // drops down pop-up 0 of menu 102
}

TEST_F(ProgramResources, AcceleratorsAreCtrlMThenCtrlQMarkedLast) {
  // The raw bytes are compared first, so flags, padding and the end mark are checked whatever the
  // decoder makes of them. Command 40021 is 0x9C55, stored as 0x55, 0x9C; the last entry's flags
  // are 0x0B with 0x80 added.
  auto bytes = data(kTypeAccelerator, 3);
  // Entries of flags, key, command and padding, each a little-endian word.
  const std::vector<uint8_t> expected = {
      0x0B, 0, 'M', 0, 0x55, 0x9C, 0, 0,  // virtual key, no invert, control; 40021
      0x8B, 0, 'Q', 0, 0x01, 0x00, 0, 0,  // the same, marked last; IDOK
  };
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), expected);
  auto table = decode_accelerators(bytes);
  ASSERT_TRUE(table.ok()) << table.error().message();
  EXPECT_EQ(table->size(), 2u);
}

TEST_F(ProgramResources, StringTableHoldsTheFiveStrings) {
  std::map<UINT, std::string> strings;
  // Asks for every possible 16-bit id, so a stray string anywhere fails the test. The counter is
  // wider than 16 bits; a WORD would wrap from 0xFFFF to 0 and never end the loop. An id is in
  // block id / 16 + 1, so 104 is in block 7.
  for (UINT id = 0; id <= 0xFFFF; ++id)
    if (const std::wstring* text = module_->string(id)) strings[id] = narrow(*text);
  EXPECT_EQ(strings, (std::map<UINT, std::string>{
                         {1, "Kestrune"},
                         {2, "Device Memory"},
                         {3, "Kestrune"},
                         {5, "Can't save settings, they will be lost at the next start!"},
                         {104, "Options"}}));
}

TEST_F(ProgramResources, IconHasA32And16PixelImageOf16Colours) {
  auto group = decode_icon_group(data(kTypeGroupIcon, 102));
  ASSERT_TRUE(group.ok()) << group.error().message();
  // The loop indexes two entries, so another count has to end the test here. The 32-pixel image
  // must come first, as in sizes.
  ASSERT_EQ(group->size(), 2u);
  const int sizes[] = {32, 16};
  for (size_t i = 0; i < 2; ++i) {
    const IconGroupEntry& entry = group.value()[i];
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(std::make_tuple(entry.width, entry.height, entry.color_count, entry.planes,
                              entry.bit_count),
              std::make_tuple(sizes[i], sizes[i], BYTE{16}, WORD{1}, WORD{4}));
    // The group entry only describes an image; its id leads to the ICON resource holding the
    // pixels, whose length must agree with the entry.
    auto bytes = data(kTypeIcon, entry.id);
    EXPECT_EQ(entry.bytes, bytes.size());
    // The bitmap itself is 4 bits a pixel, its height covering colour and mask.
    ASSERT_GE(bytes.size(), 40u);
    // Read straight from the 40-byte bitmap header, height at offset 8 and bit count at 14. The
    // height is doubled for the mask: 64 for the 32-pixel image, 32 for the 16-pixel one.
    int32_t height;
    WORD bit_count;
    std::memcpy(&height, bytes.data() + 8, 4);
    std::memcpy(&bit_count, bytes.data() + 14, 2);
    EXPECT_EQ(std::make_pair(height, bit_count), std::make_pair(2 * sizes[i], WORD{4}));
    auto image = decode_icon_image(bytes);
    ASSERT_TRUE(image.ok()) << image.error().message();
    // The pixel indexes below are worked out from sizes[i], so a different decoded size must stop
    // the test before they are used.
    ASSERT_EQ(std::make_pair(image->width, image->height), std::make_pair(sizes[i], sizes[i]));
    // A battery on a transparent ground: the corners show through, the
    // middle does not.
    const int last = sizes[i] - 1;
    // Pixels lie row by row with alpha in the top byte. At 32 pixels the corners are 0, 31, 992
    // and 1023 and the middle is 528; at 16 they are 0, 15, 240 and 255, with the middle at 136.
    for (int corner : {0, last, last * sizes[i], last * sizes[i] + last})
      EXPECT_EQ(image->pixels[corner] >> 24, 0u) << corner;
    EXPECT_EQ(image->pixels[(sizes[i] / 2) * sizes[i] + sizes[i] / 2] >> 24, 0xFFu);
  }
}

TEST_F(ProgramResources, DeclaresHighResolutionAwareness) {
  // Type and name are both strings here, so this uses the ResourceId overload of data(). The two
  // bytes are the little-endian word 1.
  auto bytes = data(ResourceId::from_name(L"CEUX"), ResourceId::from_name(L"HI_RES_AWARE"));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), (std::vector<uint8_t>{1, 0}));
}

TEST_F(ProgramResources, VersionIs2100WithOneUsEnglishStringTable) {
  auto version = decode_version(data(kTypeVersion, 1));
  ASSERT_TRUE(version.ok()) << version.error().message();
  const VersionInfo& v = version.value();
  EXPECT_EQ(std::vector<WORD>(v.fixed.file_version, v.fixed.file_version + 4),
            (std::vector<WORD>{2, 1, 0, 0}));
  EXPECT_EQ(std::vector<WORD>(v.fixed.product_version, v.fixed.product_version + 4),
            (std::vector<WORD>{2, 1, 0, 0}));
  EXPECT_EQ(v.fixed.file_type, 1u);  // an application
  EXPECT_EQ(v.fixed.file_flags, 0u);
  ASSERT_EQ(v.string_tables.size(), 1u);
  // The key is the language and code page in hexadecimal: 0409 is US English and 04b0 is 1200, the
  // same pair the translation list must give at the end.
  EXPECT_EQ(v.string_tables[0].key, L"040904b0");
  std::string values;
  // Joined in the order the table holds them, so a changed order fails as well as a changed value.
  for (const auto& [name, value] : v.string_tables[0].values)
    values += narrow(name) + "=" + narrow(value) + "\n";
  EXPECT_EQ(values,
            "CompanyName=Tarnwick\n"
            "FileDescription=Kestrune\n"
            "FileVersion=2.1.0.0\n"
            "InternalName=Kestrune\n"
            "LegalCopyright=Copyright (C) 2024 Tarnwick\n"
            "OriginalFilename=Kestrune.exe\n"
            "ProductName=Kestrune\n"
            "ProductVersion=2.1.0.0\n");
  EXPECT_EQ(v.translations, (std::vector<std::pair<WORD, WORD>>{{0x0409, 1200}}));
}

}  // namespace
