/*
 * Checks that a compiled resource file splits into the right entries, that malformed files are
 * refused with the right message and offset, and that damaged ones do no harm. Good bytes come
 * from the embedded test script; bad ones are put together by the small builders or made by
 * cutting and altering the good ones. The two random tests throw the decoders' results away, as
 * either success or an error will do: what they look for is a crash or a sanitizer report.
 */
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "platform/resources/fixture.h"
#include "resources/accelerators.h"
#include "resources/dialog.h"
#include "resources/icon.h"
#include "resources/menu.h"
#include "resources/res_file.h"
#include "resources/version.h"

namespace {

using resources::parse_res;
using resources_test::test_res;

std::vector<uint8_t> bytes_of(std::span<const uint8_t> s) { return {s.begin(), s.end()}; }

TEST(ResFile, ListsTheEntriesOfTheTestScript) {
  auto entries = parse_res(test_res());
  ASSERT_TRUE(entries.ok()) << entries.error().message();
  std::string listing;
  for (const auto& e : entries.value()) {
    listing += e.type.to_string() + " " + e.name.to_string() + " " + std::to_string(e.language) +
               " " + std::to_string(e.data.size()) + "\n";
    // Data starts on a DWORD boundary, so an entry of 178 bytes is followed by two bytes of
    // padding before the next header.
    EXPECT_EQ(e.data_offset % 4, 0u);
  }
  // Entries keep their order in the file, and the same type and name may occur once per language,
  // as #10 #7 does with 1031 and 0. The 744 bytes of the first icon are 40 of header, 64 of
  // palette, 512 of pixels and 128 of mask.
  EXPECT_EQ(listing,
            "#4 #102 1033 178\n"
            "#10 #102 1033 18\n"
            "#9 #3 1033 16\n"
            "#3 #1 1033 744\n"  // 32x32, 16 colours: header, palette, pixels, mask
            "#3 #2 1033 296\n"
            "#14 #102 1033 34\n"
            "#3 #3 1033 332\n"  // the PNG
            "#3 #4 1033 328\n"
            "#14 #110 1033 34\n"
            "#5 #106 1033 378\n"
            "#5 #103 1033 276\n"
            "CEUX HI_RES_AWARE 1033 2\n"
            "#16 #1 1033 396\n"
            "#10 #7 1031 2\n"
            "#10 #8 1031 2\n"
            "#10 #9 1031 2\n"
            "#10 #7 0 7\n"
            "#10 #8 1033 5\n"
            "#10 SAMPLE 1033 4\n"
            "#6 #1 1033 90\n"
            "#6 #3 1033 98\n"
            "#6 #7 1033 46\n");
}

// Little builders for hand-made files.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(v & 0xFF);
  out.push_back(v >> 8);
}
// Low half first, so with put16 the four bytes come out little-endian.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// A header with ordinal type and name and `data_size` bytes of data.
std::vector<uint8_t> entry(uint16_t type, uint16_t name, uint32_t data_size,
                           uint32_t header_size = 32) {
  std::vector<uint8_t> out;
  put32(out, data_size);
  // Only written down, never used to shape the header, whose fields always take 32 bytes. Another
  // value therefore gives a header that contradicts its contents.
  put32(out, header_size);
  // 0xFFFF says that an ordinal follows in place of a string, here for the type and below for the
  // name.
  put16(out, 0xFFFF);
  put16(out, type);
  put16(out, 0xFFFF);
  put16(out, name);
  // The fixed tail of a header: data version, memory flags, language, version and characteristics,
  // 16 bytes in all.
  put32(out, 0);
  put16(out, 0x30);
  put16(out, 0x409);
  put32(out, 0);
  put32(out, 0);
  // The data counts up from 0, so its first two bytes read as the 16-bit number 0x0100.
  for (uint32_t i = 0; i < data_size; ++i) out.push_back(static_cast<uint8_t>(i));
  while (out.size() % 4) out.push_back(0);
  return out;
}
// Takes `a` by value, so kLead can be passed again and again without changing.
std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
std::vector<uint8_t> first(std::vector<uint8_t> bytes, size_t count) {
  bytes.resize(count);
  return bytes;
}
// The empty entry that opens a resource file. It is 32 bytes long, so in the files below the
// second entry has its data size at 32, its header size at 36, its type at 40 and its name at 44.
const std::vector<uint8_t> kLead = entry(0, 0, 0);

TEST(ResFile, ReportsMalformedFilesWithWhatAndWhere) {
  // A named entry whose name string runs to the end of its header.
  std::vector<uint8_t> unterminated;
  put32(unterminated, 0);
  put32(unterminated, 32);
  put16(unterminated, 0xFFFF);
  put16(unterminated, 10);
  // Sizes and type take 12 bytes and ten characters take 20, which fills the 32 of the header and
  // leaves no room for a terminating zero.
  for (int i = 0; i < 10; ++i) put16(unterminated, 'A');
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    const char* what;
    size_t offset;
  } cases[] = {
      {"empty", {}, "empty resource file", 0},
      {"no leading entry", entry(10, 1, 4), "no leading empty entry", 0},
      {"header too small", cat(kLead, entry(10, 1, 0, 16)), "header size 16 is too small", 36},
      {"header misaligned", cat(kLead, entry(10, 1, 0, 34)), "not DWORD aligned", 36},
      {"header past the end", cat(kLead, entry(10, 1, 0, 64)), "header runs past the end", 36},
      {"data past the end", first(cat(kLead, entry(10, 1, 100)), 96),
       "data size 100 runs past the end", 32},
      {"truncated header", cat(kLead, {1, 0, 0, 0, 32, 0}), "entry header truncated", 32},
      {"unterminated name", cat(kLead, unterminated), "resource name", 44},
      {"header longer than its fields", cat(kLead, cat(entry(10, 1, 0, 36), {0, 0, 0, 0})),
       "does not match", 36},
      {"type zero", cat(kLead, entry(0, 1, 0)), "resource type 0", 40},
  };
  // The message need only contain the expected words, but the offset must match exactly. It points
  // at the field or entry at fault, as with 36 for a bad header size.
  for (const Case& c : cases) {
    auto result = parse_res(c.bytes);
    ASSERT_FALSE(result.ok()) << c.label;
    const std::string& message = result.error().message();
    EXPECT_NE(message.find(c.what), std::string::npos) << c.label << ": " << message;
    EXPECT_EQ(resources_test::offset_named(message), c.offset) << c.label << ": " << message;
  }
}

TEST(ResFile, AStringBlockThatDoesNotParseFailsTheLoadSayingWhereInTheFile) {
  // Block 1's first string counts 256 characters (bytes 0, 1) in 4 bytes
  // of data, which start after the leading entry and the block's header.
  const auto module = resources::Module::load(cat(kLead, entry(6, 1, 4)));
  ASSERT_FALSE(module.ok());
  EXPECT_EQ(module.error().code(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // The data starts at 64 and the string's characters two bytes later, after the count. The offset
  // is thus one in the whole file, not in the block.
  EXPECT_EQ(module.error().message(),
            "string table block 1: string runs past the end of the block at offset 66 (0x42)");
}

TEST(ResFile, AcceptsAFileEndingWithoutDataPadding) {
  auto bytes = cat(kLead, entry(10, 1, 3));
  bytes.pop_back();  // the one padding byte
  auto result = parse_res(bytes);
  ASSERT_TRUE(result.ok()) << result.error().message();
  ASSERT_EQ(result->size(), 1u);
  EXPECT_EQ(result.value()[0].data.size(), 3u);
}

// Every prefix parses exactly when it ends at an entry's end or within the
// padding after it.
TEST(ResFile, EveryTruncationFailsUnlessItEndsAtAnEntry) {
  const auto full = bytes_of(test_res());
  auto entries = parse_res(full);
  ASSERT_TRUE(entries.ok());
  std::set<size_t> ends = {32};  // after the leading entry
  for (const auto& e : entries.value()) {
    // Runs from the end of the data to the next multiple of four. Data ending at 67 gives 67 and
    // 68; data ending on a boundary gives just that one offset.
    for (size_t end = e.data_offset + e.data.size();
         end <= (e.data_offset + e.data.size() + 3) / 4 * 4; ++end)
      ends.insert(end);
  }
  for (size_t n = 0; n < full.size(); ++n) {
    // Each prefix gets a buffer of its own size, so the address sanitizer can notice a read beyond
    // n.
    std::vector<uint8_t> prefix(full.begin(), full.begin() + n);
    EXPECT_EQ(parse_res(prefix).ok(), ends.count(n) == 1) << "prefix of " << n << " bytes";
  }
}

// Runs the decoder matching each entry's type, as the other modules would.
void decode_all(std::span<const uint8_t> bytes) {
  auto entries = parse_res(bytes);
  if (!entries) return;
  for (const auto& e : entries.value()) {
    // A type given by name has no decoder here, so its ordinal must not be looked at.
    if (!e.type.is_ordinal) continue;
    // Types without a case are passed over. The results are dropped on purpose, since damaged data
    // may rightly fail to decode.
    switch (e.type.ordinal) {
      case resources::kTypeMenu:
        (void)resources::decode_menu(e.data);
        break;
      case resources::kTypeAccelerator:
        (void)resources::decode_accelerators(e.data);
        break;
      case resources::kTypeDialog:
        (void)resources::decode_dialog(e.data);
        break;
      case resources::kTypeIcon:
        (void)resources::decode_icon_image(e.data);
        break;
      case resources::kTypeGroupIcon:
        (void)resources::decode_icon_group(e.data);
        break;
      case resources::kTypeVersion:
        (void)resources::decode_version(e.data);
        break;
      case resources::kTypeString:
        (void)resources::decode_string_block(e.data);
        break;
    }
  }
  (void)resources::Module::load(bytes);
}

// Random damage to a valid file, then every decoder over what still parses:
// nothing may read out of bounds (this suite runs under the address
// sanitizer) or crash. Seeded, so a failure repeats.
TEST(ResFile, SurvivesRandomDamage) {
  const auto full = bytes_of(test_res());
  std::mt19937 random(20240611);
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    auto bytes = full;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      const size_t at = random() % bytes.size();
      // Three kinds of damage: a random value, one flipped bit, or an extreme of 0x00 or 0xFF,
      // which upsets counts and sizes in particular.
      switch (random() % 3) {
        case 0:
          bytes[at] = static_cast<uint8_t>(random());
          break;
        case 1:
          bytes[at] ^= static_cast<uint8_t>(1u << (random() % 8));
          break;
        case 2:
          bytes[at] = (random() % 2) ? 0xFF : 0x00;
          break;
      }
    }
    // Each tenth round also cuts the file to a random shorter length, which may be zero.
    if (round % 10 == 0) bytes.resize(random() % bytes.size());
    parsed += parse_res(bytes).ok();
    decode_all(bytes);
  }
  EXPECT_GT(parsed, 0);  // the damage left some files valid, so decoders ran
}

// The same for each resource's data on its own, which reaches deeper into
// the decoders than damage to the whole file.
TEST(ResFile, DecodersSurviveRandomDamage) {
  auto entries = parse_res(test_res());
  ASSERT_TRUE(entries.ok());
  std::mt19937 random(7);
  for (const auto& e : entries.value()) {
    if (!e.type.is_ordinal) continue;
    for (int round = 0; round < 400; ++round) {
      // A fresh copy each round, so damage doesn't pile up from one round to the next.
      auto data = bytes_of(e.data);
      // Empty data has nothing to damage, and its size would be a division by zero in the
      // remainders below.
      if (data.empty()) break;
      for (int i = 0; i < 3; ++i) data[random() % data.size()] = static_cast<uint8_t>(random());
      // The cut may leave nothing at all, so decoders are also tried on empty input.
      if (round % 4 == 0) data.resize(random() % data.size());
      switch (e.type.ordinal) {
        case resources::kTypeMenu:
          (void)resources::decode_menu(data);
          break;
        case resources::kTypeAccelerator:
          (void)resources::decode_accelerators(data);
          break;
        case resources::kTypeDialog:
          (void)resources::decode_dialog(data);
          break;
        case resources::kTypeIcon:
          (void)resources::decode_icon_image(data);
          break;
        case resources::kTypeGroupIcon:
          (void)resources::decode_icon_group(data);
          break;
        case resources::kTypeVersion:
          (void)resources::decode_version(data);
          break;
        case resources::kTypeString:
          (void)resources::decode_string_block(data);
          break;
      }
    }
  }
}

}  // namespace
