/*
 * Checks the menu, accelerator, dialog, icon, version and string block decoders against resource
 * bytes whose contents are known. The fixture's tests mostly fetch an entry from the installed
 * test module, decode it and compare single fields, or a text listing built by print_menu or
 * describe so that one comparison covers a whole tree or control list. Bad input is written out by
 * hand or cut from a good entry, and must come back as a failed result, in some tests with a given
 * message or offset. The string block test needs no module, so it stands outside the fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/resources/fixture.h"
#include "platform/resources/test_ids.h"
#include "resources/accelerators.h"
#include "resources/dialog.h"
#include "resources/icon.h"
#include "resources/menu.h"
#include "resources/version.h"

namespace {

using namespace resources;
using resources_test::narrow;

class Decoders : public resources_test::InstalledTestModule {
 protected:
  // Returns a value, so it can't use an ASSERT macro, which needs a void function. A missing entry
  // therefore marks the test as failed and hands the caller an empty span instead of following a
  // null pointer.
  std::span<const uint8_t> data(WORD type, WORD name) {
    const Entry* entry = scope_.get().find(type, name);
    EXPECT_NE(entry, nullptr) << type << " " << name;
    return entry ? entry->data : std::span<const uint8_t>{};
  }
};

// Walks the tree depth first, appending to `out`: an item's own line, then its children one level
// deeper. An item with an empty list ends the recursion.
void print_menu(const std::vector<MenuItem>& items, int depth, std::string& out) {
  for (const MenuItem& item : items) {
    out += std::string(depth * 2, ' ');
    // Tested first, so a separator prints as dashes whatever its id and text hold.
    if (item.separator())
      out += "----";
    else if (item.popup())
      out += "[" + narrow(item.text) + "]";
    else
      out += std::to_string(item.id) + " " + narrow(item.text);
    if (item.flags & kMenuGrayed) out += " (grayed)";
    out += "\n";
    print_menu(item.items, depth + 1, out);
  }
}

TEST_F(Decoders, MenuIsATreeWithSeparators) {
  auto menu = decode_menu(data(kTypeMenu, IDM_OPTIONS));
  ASSERT_TRUE(menu.ok()) << menu.error().message();
  std::string out;
  print_menu(menu.value(), 0, out);
  // Indentation carries the nesting: Soft Reset at four spaces is a child of More, and About at
  // two is back under Options.
  EXPECT_EQ(out,
            "[Options]\n"
            "  40005 Configuration\n"
            "  ----\n"
            "  40012 TurnOff\n"
            "  ----\n"
            "  40022 Status (grayed)\n"
            "  ----\n"
            "  [More]\n"
            "    40016 Soft Reset\n"
            "  40003 About\n"
            "  40006 Quit\n");
  // In the binary form the end mark closes a level. The vectors already say where a level ends, so
  // the decoder must not leave the mark in the flags.
  for (const MenuItem& item : menu.value()[0].items) EXPECT_EQ(item.flags & kMenuEnd, 0);
}

TEST_F(Decoders, MenuErrorsSayWhere) {
  // Header, then one item without the end mark: the next item is missing.
  const uint8_t unended[] = {0, 0, 0, 0, 0, 0, 1, 0, 'A', 0, 0, 0};
  // Four bytes of header, two of flags, two of id and four of text make 12, so the next item is
  // looked for exactly at the end of the data, which is the offset reported.
  auto result = decode_menu(unended);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message(),
            "menu item runs past the end (missing end mark) at offset 12 (0xc)");
  EXPECT_EQ(result.error().code(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // A version word of 1 belongs to the extended menu template, which is expected to fail here.
  const uint8_t extended[] = {1, 0, 4, 0};
  EXPECT_FALSE(decode_menu(extended).ok());
  // This item does carry the end mark, 0x80, but the data stops after 'A' with no terminating zero
  // for the text.
  const uint8_t unterminated[] = {0, 0, 0, 0, 0x80, 0, 1, 0, 'A', 0};
  EXPECT_FALSE(decode_menu(unterminated).ok());
}

TEST_F(Decoders, AcceleratorsKeepOrderAndDropTheLastMark) {
  auto raw = data(kTypeAccelerator, IDA_KEYS);
  // Two records of eight bytes: flags, key, command and padding, each a 16-bit word.
  ASSERT_EQ(raw.size(), 16u);
  EXPECT_EQ(raw[0], 0x0B);  // virtual key, no invert, control
  EXPECT_EQ(raw[8], 0x8B);  // the same, marked last
  auto table = decode_accelerators(raw);
  ASSERT_TRUE(table.ok()) << table.error().message();
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ(table.value()[0].flags, kAccelVirtKey | kAccelNoInvert | kAccelControl);
  EXPECT_EQ(table.value()[0].key, 'M');
  EXPECT_EQ(table.value()[0].command, ID_CTRL_M);
  // Stored as 0x8B; without the last mark, 0x80, it is 0x0B like the first record.
  EXPECT_EQ(table.value()[1].flags, 0x0B);
  EXPECT_EQ(table.value()[1].key, 'Q');
  EXPECT_EQ(table.value()[1].command, 1);

  std::vector<uint8_t> unmarked(raw.begin(), raw.end());
  // With the mark gone from the second record, nothing ends the table before the data does.
  unmarked[8] = 0x0B;
  EXPECT_FALSE(decode_accelerators(unmarked).ok());
  // Twelve bytes end halfway through the second record.
  EXPECT_FALSE(decode_accelerators(raw.first(12)).ok());
  auto first_only = decode_accelerators(std::vector<uint8_t>{0x8B, 0, 'M', 0, 1, 0, 0, 0, 0xAA});
  ASSERT_TRUE(first_only.ok());  // bytes after the mark are not read
  EXPECT_EQ(first_only->size(), 1u);
}

// One line per control: class, id, title, position, size and styles. An ordinal title gets a "#",
// so that resource 102 and the text "102" read differently.
std::string describe(const DialogItem& item) {
  std::string title =
      item.title.is_ordinal ? "#" + std::to_string(item.title.ordinal) : narrow(item.title.name);
  // snprintf stops at 159 characters and the terminator, so a much longer title would lose the end
  // of its line, the newline included.
  char line[160];
  std::snprintf(line, sizeof line, "%04x %u \"%s\" %d,%d %dx%d style %08x ex %08x\n",
                item.predefined_class(), item.id, title.c_str(), item.x, item.y, item.cx, item.cy,
                item.style, item.ex_style);
  return line;
}

TEST_F(Decoders, ClassicDialogWithFontAndControls) {
  auto dialog = decode_dialog(data(kTypeDialog, IDD_CONFIG));
  ASSERT_TRUE(dialog.ok()) << dialog.error().message();
  const DialogTemplate& d = dialog.value();
  EXPECT_FALSE(d.extended);
  EXPECT_EQ(d.style, 0x80C800C0u);  // as written, plus the font bit
  EXPECT_TRUE(d.has_font);
  EXPECT_EQ(d.point_size, 8);
  EXPECT_EQ(d.face, L"System");
  EXPECT_EQ(d.caption, L"Configuration");
  EXPECT_EQ(std::make_tuple(d.x, d.y, d.cx, d.cy), std::make_tuple(0, 0, 187, 189));
  EXPECT_FALSE(d.menu.has_value());
  EXPECT_FALSE(d.class_name.has_value());
  std::string items;
  for (const DialogItem& item : d.items) items += describe(item);
  // Ids in a classic template are 16 bits wide, so a control with id -1 shows as 65535. The
  // classes are the predefined ordinals: 0080 button, 0081 edit, 0082 static, 0084 scroll bar.
  EXPECT_EQ(items,
            "0080 1016 \"Force Reboot If Won't Sleep\" 7,29 116x10 style 50010003 ex 00000000\n"
            "0082 65535 \"Status Icon Location:\" 7,112 77x11 style 50020200 ex 00000000\n"
            "0084 1001 \"\" 88,112 16x11 style 50000000 ex 00000000\n"
            "0081 1012 \"\" 87,57 17x12 style 50812080 ex 00000000\n"
            "0084 1013 \"\" 105,55 17x15 style 50000001 ex 00000000\n"
            "0080 1017 \"OK\" 7,130 50x14 style 50010000 ex 00000000\n"
            "0080 1018 \"Cancel\" 66,130 50x14 style 50010001 ex 00000000\n");
}

TEST_F(Decoders, ExtendedDialogWithAnIconControl) {
  // Extended ids are DWORDs: -1 stays all ones.
  auto dialog = decode_dialog(data(kTypeDialog, IDD_ABOUT));
  ASSERT_TRUE(dialog.ok()) << dialog.error().message();
  const DialogTemplate& d = dialog.value();
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(d.ex_style, 0x80000000u);
  EXPECT_EQ(d.caption, L"");
  EXPECT_EQ(d.face, L"System");
  EXPECT_EQ(d.point_size, 8);
  std::string items;
  for (const DialogItem& item : d.items) items += describe(item);
  // The first control's title is an ordinal, the number of the icon it shows. The second title
  // holds a newline of its own, which describe copies as it is, so that control takes up two lines
  // of the listing.
  EXPECT_EQ(items,
            "0082 4294967295 \"#102\" 10,9 20x20 style 50000003 ex 00000000\n"
            "0082 4294967295 \"2024\nTarnwick Devices\" 21,34 155x20 style 50020000 ex 00000000\n"
            "0082 4294967295 \"www.tarnwick.test\" 9,57 123x24 style 50000281 ex 00020000\n"
            "0080 1017 \"OK\" 42,88 50x14 style 50010000 ex 00000000\n");
}

TEST_F(Decoders, DialogTruncatedAnywhereFailsWithAnOffsetInside) {
  auto full = data(kTypeDialog, IDD_CONFIG);
  // Tries each proper prefix, the empty one included. The offset may equal n, the place of the
  // first absent byte. A message without an offset fails as well, since offset_named then gives
  // SIZE_MAX.
  for (size_t n = 0; n < full.size(); ++n) {
    auto result = decode_dialog(full.first(n));
    ASSERT_FALSE(result.ok()) << n;
    EXPECT_LE(resources_test::offset_named(result.error().message()), n)
        << result.error().message();
  }
}

TEST_F(Decoders, IconGroupListsItsImages) {
  auto group = decode_icon_group(data(kTypeGroupIcon, IDI_PROGRAM));
  ASSERT_TRUE(group.ok()) << group.error().message();
  ASSERT_EQ(group->size(), 2u);
  const IconGroupEntry& big = group.value()[0];
  EXPECT_EQ(std::make_tuple(big.width, big.height, big.bit_count), std::make_tuple(32, 32, 4));
  EXPECT_EQ(group.value()[1].width, 16);
  // The group's directory repeats the byte size of each image, which must agree with the separate
  // icon entry that its id leads to.
  EXPECT_EQ(big.bytes, data(kTypeIcon, big.id).size());
}

TEST_F(Decoders, SixteenColourIconsTakeOpacityFromTheMask) {
  auto group = decode_icon_group(data(kTypeGroupIcon, IDI_PROGRAM));
  ASSERT_TRUE(group.ok());
  auto big = decode_icon_image(data(kTypeIcon, group.value()[0].id));
  ASSERT_TRUE(big.ok()) << big.error().message();
  ASSERT_EQ(big->width, 32);
  ASSERT_EQ(big->height, 32);
  // Pixels lie row by row: in the 32 wide image (15, 31) is index 31 * 32 + 15 = 1007. There is no
  // range check, hence the size assertions for the big image before it.
  auto at = [&](const IconImage& image, int x, int y) { return image.pixels[y * image.width + x]; };
  // The mask clears only the alpha byte; the colour under a transparent pixel is kept.
  EXPECT_EQ(at(big.value(), 0, 0), 0x00FF0000u);  // red, in the transparent corner
  EXPECT_EQ(at(big.value(), 4, 0), 0xFFFF0000u);  // red, opaque
  // Columns 15 and 16 lie on either side of the colour change, so an image shifted by one pixel
  // would show up.
  EXPECT_EQ(at(big.value(), 15, 31), 0xFFFF0000u);
  EXPECT_EQ(at(big.value(), 16, 31), 0xFF00FF00u);  // green right half
  auto small = decode_icon_image(data(kTypeIcon, group.value()[1].id));
  ASSERT_TRUE(small.ok()) << small.error().message();
  EXPECT_EQ(at(small.value(), 0, 0), 0xFF0000FFu);  // blue
  EXPECT_EQ(at(small.value(), 15, 15), 0x000000FFu);  // the one transparent pixel
}

// The PNG image of alpha.ico at (x, y), as make_icon.py draws it, in
// 0xAARRGGBB.
uint32_t png_pixel(int x, int y) {
  // For x and y from 0 to 7 each channel stays within a byte: red 0 to 231, green 24 to 255, blue
  // 8 to 239, alpha 128 to 247. Pixel (1, 2) has red 34, green 221, blue 73 and alpha 161, which
  // makes 0xA122DD49.
  const uint32_t red = 32 * x + y, green = 255 - 32 * x - y, blue = 32 * y + x + 8,
                 alpha = 0x80 + 16 * y + x;
  // The channels are unsigned because alpha is at least 0x80, and shifting it by 24 reaches the
  // top bit.
  return alpha << 24 | red << 16 | green << 8 | blue;
}

TEST_F(Decoders, PngAndAlphaBitmapImagesKeepTheirAlpha) {
  auto group = decode_icon_group(data(kTypeGroupIcon, IDI_ALPHA));
  ASSERT_TRUE(group.ok());
  ASSERT_EQ(group->size(), 2u);
  auto png = decode_icon_image(data(kTypeIcon, group.value()[0].id));
  ASSERT_TRUE(png.ok()) << png.error().message();
  EXPECT_EQ(png->width, 8);
  EXPECT_EQ(png->height, 8);
  // Every pixel as drawn, its colour not scaled by its alpha.
  std::vector<uint32_t> drawn;
  // y is the outer loop, to match the row by row order of the decoded pixels.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) drawn.push_back(png_pixel(x, y));
  EXPECT_EQ(png->pixels, drawn);
  auto bitmap = decode_icon_image(data(kTypeIcon, group.value()[1].id));
  ASSERT_TRUE(bitmap.ok()) << bitmap.error().message();
  EXPECT_EQ(bitmap->pixels[0], 0x0000FF00u);
  // An alpha of 0xE0 can't come from a one-bit mask, so it must have been read from the pixel
  // itself.
  EXPECT_EQ(bitmap->pixels[7], 0xE000FF00u);
  std::vector<uint8_t> broken(data(kTypeIcon, group.value()[0].id).begin(),
                              data(kTypeIcon, group.value()[0].id).end());
  broken.resize(broken.size() / 2);
  EXPECT_FALSE(decode_icon_image(broken).ok());
  // Cut inside its pixel data, past a header that reads well: the pixels
  // that are not there make it fail too.
  const std::string file(data(kTypeIcon, group.value()[0].id).begin(),
                         data(kTypeIcon, group.value()[0].id).end());
  const size_t idat = file.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  // A PNG chunk's length stands just before its type, high byte first, so the byte at idat - 1 is
  // the lowest. The two low bytes are enough for a chunk under 65536 bytes, and the casts keep a
  // negative char from spreading its sign.
  const size_t length = static_cast<uint8_t>(file[idat - 1]) | static_cast<uint8_t>(file[idat - 2])
                                                                   << 8;
  ASSERT_GT(length, 2u);
  // Adding 4 steps over the chunk's type, so the header and half of the compressed data remain.
  std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<long>(idat + 4 + length / 2));
  auto cut_image = decode_icon_image(cut);
  ASSERT_FALSE(cut_image.ok());
  EXPECT_EQ(cut_image.error().message().rfind("PNG image: ", 0), 0u) << cut_image.error().message();
}

TEST_F(Decoders, VersionHasFixedPartsStringsAndTranslation) {
  auto version = decode_version(data(kTypeVersion, 1));
  ASSERT_TRUE(version.ok()) << version.error().message();
  const VersionInfo& v = version.value();
  EXPECT_EQ(std::vector<WORD>(v.fixed.file_version, v.fixed.file_version + 4),
            (std::vector<WORD>{2, 1, 0, 0}));
  EXPECT_EQ(std::vector<WORD>(v.fixed.product_version, v.fixed.product_version + 4),
            (std::vector<WORD>{2, 1, 0, 0}));
  EXPECT_EQ(v.fixed.file_type, 1u);
  EXPECT_EQ(v.fixed.file_os, 4u);
  ASSERT_EQ(v.string_tables.size(), 1u);
  // The key is language 0x0409 followed by code page 0x04B0, which is 1200, the same pair as the
  // translation checked below.
  EXPECT_EQ(v.string_tables[0].key, L"040904b0");
  // Asserted, because the next line dereferences the result.
  ASSERT_NE(v.string_tables[0].find(L"CompanyName"), nullptr);
  EXPECT_EQ(*v.string_tables[0].find(L"CompanyName"), L"Tarnwick Devices");
  EXPECT_EQ(*v.string_tables[0].find(L"FileVersion"), L"2.1.0.0");
  EXPECT_EQ(v.string_tables[0].find(L"LegalCopyright"), nullptr);
  ASSERT_EQ(v.translations.size(), 1u);
  EXPECT_EQ(v.translations[0], std::make_pair(WORD{0x409}, WORD{1200}));
}

TEST(StringBlock, DecodesUtf16IntoWideCharacters) {
  // Slot 0: "e" with an acute accent and a pair of surrogates (U+1F50B);
  // slot 1: a lone surrogate; the other 14 slots empty.
  std::vector<uint8_t> block = {3, 0, 0xE9, 0, 0x3D, 0xD8, 0x0B, 0xDD, 1, 0, 0x00, 0xDC};
  // An empty slot is just a zero count of two bytes, so the whole block comes to 12 + 28 = 40
  // bytes.
  block.resize(block.size() + 14 * 2, 0);
  auto strings = decode_string_block(block);
  ASSERT_TRUE(strings.ok()) << strings.error().message();
  // The count of 3 is in UTF-16 units, but the pair D83D DD0B joins into one character, leaving
  // two. This needs a wchar_t wide enough for 0x1F50B.
  EXPECT_EQ(strings.value()[0], std::wstring(L"\u00E9") + static_cast<wchar_t>(0x1F50B));
  // A surrogate without its partner becomes the replacement character and doesn't fail the block.
  EXPECT_EQ(strings.value()[1], L"\uFFFD");
  // The last slot's count is now half missing.
  block.pop_back();
  EXPECT_FALSE(decode_string_block(block).ok());
}

}  // namespace
