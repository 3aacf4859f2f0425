// The decoders on resources made byte by byte here, for the fields and
// limits the test script's resource compiler never writes: a dialog's menu
// and class, a classic item's extended style, icon groups of one image or
// none, icon sizes at the limit, a bitmap's rows, menus at their deepest,
// version blocks at their smallest, a file date.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resources/dialog.h"
#include "resources/icon.h"
#include "resources/menu.h"
#include "resources/reader.h"
#include "resources/version.h"

namespace {

using namespace resources;

// Little-endian bytes as the resource formats lay them out.
struct Bytes {
  std::vector<uint8_t> data;
  Bytes& u16(unsigned v) {
    data.push_back(static_cast<uint8_t>(v));
    data.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& text(const char16_t* s) {  // UTF-16 with its terminator
    for (; *s; ++s) u16(*s);
    return u16(0);
  }
  Bytes& align4() {
    while (data.size() % 4) data.push_back(0);
    return *this;
  }
  Bytes& zeros(size_t n) {
    data.insert(data.end(), n, 0);
    return *this;
  }
};

// A classic template of one item: its menu and class fields as given.
std::vector<uint8_t> classic_dialog(const std::vector<uint8_t>& menu_and_class) {
  Bytes b;
  b.u32(0x80000000).u32(0).u16(1).u16(1).u16(2).u16(3).u16(4);
  b.data.insert(b.data.end(), menu_and_class.begin(), menu_and_class.end());
  b.text(u"T").align4();
  b.u32(0x50000000).u32(0x00020000).u16(5).u16(6).u16(7).u16(8).u16(9);
  b.u16(0xFFFF).u16(0x0080).text(u"OK").u16(0);
  return b.data;
}

TEST(Crafted, ADialogsMenuAndClassByOrdinalOrName) {
  struct Case {
    std::vector<uint8_t> fields;
    std::string menu, class_name;  // "" for none
  };
  const Case cases[] = {
      {Bytes{}.u16(0xFFFF).u16(102).u16(0xFFFF).u16(5).data, "#102", "#5"},
      {Bytes{}.text(u"Main").text(u"Mine").data, "Main", "Mine"},
      {Bytes{}.u16(0).u16(0).data, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.menu);
    auto dialog = decode_dialog(classic_dialog(c.fields));
    ASSERT_TRUE(dialog.ok()) << dialog.error().message();
    EXPECT_EQ(dialog->menu ? dialog->menu->to_string() : "", c.menu);
    EXPECT_EQ(dialog->class_name ? dialog->class_name->to_string() : "", c.class_name);
    ASSERT_EQ(dialog->items.size(), 1u);
    const DialogItem& item = dialog->items[0];
    EXPECT_EQ(item.style, 0x50000000u);
    EXPECT_EQ(item.ex_style, 0x00020000u);  // a classic item's second DWORD
    EXPECT_EQ(std::make_tuple(item.x, item.y, item.cx, item.cy, item.id),
              std::make_tuple(5, 6, 7, 8, 9u));
    EXPECT_EQ(item.title.to_string(), "OK");
  }
}

std::vector<uint8_t> icon_group(unsigned count, unsigned entries) {
  Bytes b;
  b.u16(0).u16(1).u16(count);
  for (unsigned i = 0; i < entries; ++i) {
    b.data.insert(b.data.end(), {32, 32, 0, 0});
    b.u16(1).u16(32).u32(1000).u16(static_cast<unsigned>(i + 1));
  }
  return b.data;
}

TEST(Crafted, AnIconGroupHoldsOneImageOrMoreEachWhole) {
  auto one = decode_icon_group(icon_group(1, 1));
  ASSERT_TRUE(one.ok()) << one.error().message();
  ASSERT_EQ(one->size(), 1u);
  EXPECT_EQ(one.value()[0].id, 1);
  struct Case {
    unsigned count, entries;
    const char* error;
  };
  for (const Case& c : {Case{0, 0, "icon group is empty at offset 4 (0x4)"},
                        Case{2, 1, "icon group entries run past the end at offset 4 (0x4)"}}) {
    auto group = decode_icon_group(icon_group(c.count, c.entries));
    ASSERT_FALSE(group.ok());
    EXPECT_EQ(group.error().message(), c.error);
  }
}

// A bitmap image's header alone, of the given size, 32 bits a pixel.
std::vector<uint8_t> bitmap_header(int width, int double_height) {
  Bytes b;
  b.u32(40).u32(static_cast<uint32_t>(width)).u32(static_cast<uint32_t>(double_height));
  b.u16(1).u16(32).u32(0).zeros(12).u32(0).u32(0);
  return b.data;
}

TEST(Crafted, IconImagesAreAtMost256PixelsASide) {
  struct Case {
    int width, double_height;
    bool size_refused;
  };
  const Case cases[] = {{256, 512, false}, {256, 514, true}, {257, 2, true},
                        {1, 2, false},     {1, 3, true},     {1, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.double_height));
    auto image = decode_icon_image(bitmap_header(c.width, c.double_height));
    ASSERT_FALSE(image.ok());  // no pixels follow the header
    const std::string message = image.error().message();
    const bool size_refused = message.find(" is not ") != std::string::npos;
    EXPECT_EQ(size_refused, c.size_refused) << message;
  }
  // One whole 1x1 image: a pixel, then its mask row.
  std::vector<uint8_t> whole = bitmap_header(1, 2);
  Bytes rest;
  rest.u32(0xFF112233).u32(0);
  whole.insert(whole.end(), rest.data.begin(), rest.data.end());
  auto image = decode_icon_image(whole);
  ASSERT_TRUE(image.ok()) << image.error().message();
  ASSERT_EQ(image->pixels.size(), 1u);
  EXPECT_EQ(image->pixels[0], 0xFF112233u);
}

// The root block with a fixed file information of `value_bytes` bytes
// (52 in a real one), its file date's low part `date_ls`.
std::vector<uint8_t> version(size_t value_bytes, uint32_t date_ls) {
  Bytes value;
  value.u32(0xFEEF04BD).u32(0x10000).u32(0x00020001).u32(0).u32(0x00020001).u32(0);
  value.u32(0x3F).u32(0).u32(4).u32(1).u32(0).u32(0x01020304).u32(date_ls);
  value.data.resize(value_bytes);
  Bytes b;
  b.u16(0).u16(static_cast<unsigned>(value_bytes)).u16(0).text(u"VS_VERSION_INFO").align4();
  b.data.insert(b.data.end(), value.data.begin(), value.data.end());
  b.align4();
  b.data[0] = static_cast<uint8_t>(b.data.size());
  b.data[1] = static_cast<uint8_t>(b.data.size() >> 8);
  return b.data;
}

TEST(Crafted, VersionFixedPartsAndTheSmallestBlocks) {
  auto info = decode_version(version(52, 0x05060708));
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(info->fixed.struct_version, 0x10000u);
  EXPECT_EQ(info->fixed.file_type, 1u);
  EXPECT_EQ(info->fixed.file_date_ms, 0x01020304u);
  EXPECT_EQ(info->fixed.file_date_ls, 0x05060708u);
  auto short_value = decode_version(version(51, 0));
  ASSERT_FALSE(short_value.ok());
  EXPECT_NE(short_value.error().message().find("fixed file information is too short"),
            std::string::npos);

  // A child block of nothing but its 6-byte header (no key, no value) is
  // a block; 5 bytes are not.
  for (unsigned length : {6u, 5u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> data = version(52, 0);
    Bytes child;
    child.u16(length).u16(0).u16(0).u16(0);  // the key's terminator
    data.insert(data.end(), child.data.begin(), child.data.end());
    data.resize(data.size() + (4 - data.size() % 4) % 4);
    data[0] = static_cast<uint8_t>(data.size());
    auto result = decode_version(data);
    if (length == 6) {
      EXPECT_FALSE(result.ok()) << "its key cannot end within it";
      EXPECT_EQ(result.error().message().find("version block length"), std::string::npos)
          << result.error().message();
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().message().find("version block length 5 is wrong"), std::string::npos)
          << result.error().message();
    }
  }

  // A value longer than its block is refused at the block's value length.
  std::vector<uint8_t> data = version(52, 0);
  data[2] = 200;
  auto past = decode_version(data);
  ASSERT_FALSE(past.ok());
  EXPECT_EQ(past.error().message(), "version block value runs past the block at offset 2 (0x2)");
}

// UTF-16 in resources: pairs join, a lone surrogate is U+FFFD, and the
// characters next to the surrogates stay themselves.
TEST(Crafted, Utf16SurrogatesAndTheirNeighbours) {
  EXPECT_EQ(to_wide(u"\uD7FF\uE000"), L"\uD7FF\uE000");
  const char16_t lone[] = {0xD800, u'a', 0xDFFF, 0};
  EXPECT_EQ(to_wide(lone), L"\uFFFDa\uFFFD");
  const char16_t pair[] = {0xD83D, 0xDD0B, 0};
  EXPECT_EQ(to_wide(pair), L"\U0001F50B");
}

// A 32-bit bitmap's rows, each padded to whole 32-bit words whatever the
// width (33 pixels: not a multiple of 8), stored bottom-up.
TEST(Crafted, ABitmapsRowsAtAnOddWidth) {
  constexpr int kWidth = 33, kHeight = 2;
  Bytes b;
  b.u32(40).u32(kWidth).u32(2 * kHeight).u16(1).u16(32).u32(0).zeros(12).u32(0).u32(0);
  for (int row = 0; row < kHeight; ++row) {
    const int y = kHeight - 1 - row;
    for (int x = 0; x < kWidth; ++x) {
      b.data.push_back(static_cast<uint8_t>(y));  // blue
      b.data.push_back(static_cast<uint8_t>(x));  // green
      b.data.push_back(0x40);  // red
      b.data.push_back(0xFF);  // opaque
    }
  }
  b.zeros(static_cast<size_t>(8 * kHeight));  // the mask: 33 bits a row, padded to 8 bytes
  auto image = decode_icon_image(b.data);
  ASSERT_TRUE(image.ok()) << image.error().message();
  ASSERT_EQ(image->pixels.size(), static_cast<size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(image->pixels[static_cast<size_t>(y * kWidth + x)],
                0xFF400000u | static_cast<uint32_t>(x) << 8 | static_cast<uint32_t>(y))
          << x << "," << y;
}

// Menus nest 16 levels deep, no deeper.
std::vector<uint8_t> nested_menu(int levels) {
  Bytes b;
  b.u16(0).u16(0);
  for (int level = 1; level < levels; ++level) b.u16(kMenuPopup | kMenuEnd).text(u"P");
  b.u16(kMenuEnd).u16(1).text(u"I");
  return b.data;
}

TEST(Crafted, MenusNestSixteenLevelsDeep) {
  const auto deepest = decode_menu(nested_menu(16));
  ASSERT_TRUE(deepest.ok()) << deepest.error().message();
  const std::vector<MenuItem>* level = &deepest.value();
  for (int i = 1; i < 16; ++i) {
    ASSERT_EQ(level->size(), 1u);
    level = &(*level)[0].items;
  }
  ASSERT_EQ(level->size(), 1u);
  EXPECT_EQ((*level)[0].id, 1u);
  EXPECT_FALSE(decode_menu(nested_menu(17)).ok());
}

}  // namespace
