/*
 * Chooses a font file for each face, opens the files with FreeType and hands out cell metrics and
 * anti-aliased glyphs from caches. The choice is made through fontconfig by the first FontLibrary
 * that needs it and shared across the process, while each library opens its own FreeType faces and
 * keeps its own caches. A glyph request tries the cache first; on a miss the face's size is
 * activated before the character is rendered, because FreeType renders at whichever size is
 * active. A missing face yields empty metrics and glyphs instead of an error.
 */
#include "gdi/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include <fontconfig/fontconfig.h>

#include <cassert>
#include <cmath>
#include <iterator>
#include <mutex>

namespace gdi {
namespace {

struct FontFile {
  std::string path;
  int index = 0;
};

struct Candidate {
  const char* family;
  int weight;  // fontconfig weight
};

// Each face's fonts in order of preference; the first one fontconfig really
// has serves it. The lists end in DejaVu Sans, which every Debian desktop has.
constexpr Candidate kSystem[] = {{"Liberation Sans", FC_WEIGHT_REGULAR},
                                 {"DejaVu Sans", FC_WEIGHT_REGULAR}};
constexpr Candidate kSystemBold[] = {{"Liberation Sans", FC_WEIGHT_BOLD},
                                     {"DejaVu Sans", FC_WEIGHT_BOLD}};
constexpr Candidate kTahoma[] = {{"PT Sans", FC_WEIGHT_REGULAR},
                                 {"Liberation Sans", FC_WEIGHT_REGULAR},
                                 {"DejaVu Sans", FC_WEIGHT_REGULAR}};
constexpr Candidate kTahomaBold[] = {{"PT Sans Narrow", FC_WEIGHT_BOLD},
                                     {"Liberation Sans Narrow", FC_WEIGHT_BOLD},
                                     {"DejaVu Sans", FC_WEIGHT_BOLD}};

struct CandidateList {
  const Candidate* first;
  size_t count;
};
// Indexed by FaceId, as are the font_files() array and Impl::faces, so the rows must stay in the
// order of that enum.
constexpr CandidateList kCandidates[kFaceCount] = {
    {kSystem, std::size(kSystem)},
    {kSystemBold, std::size(kSystemBold)},
    {kTahoma, std::size(kTahoma)},
    {kTahomaBold, std::size(kTahomaBold)},
};

// True when `match` is the family asked for in the weight asked for, not a
// substitute fontconfig found for a font this computer lacks.
bool is_exact(FcPattern* match, const Candidate& wanted) {
  bool family = false;
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(wanted.family)) == 0)
      family = true;
  }
  int weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
  // Weight is compared only as bold or not, with demi-bold as the border: a medium font satisfies
  // a request for regular, but a regular one does not satisfy a request for bold.
  return family && (weight >= FC_WEIGHT_DEMIBOLD) == (wanted.weight >= FC_WEIGHT_DEMIBOLD);
}

// fontconfig's file for `wanted`; `exact` tells whether it is that font.
FontFile match_file(FcConfig* config, const Candidate& wanted, bool* exact) {
  FontFile out;
  *exact = false;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(wanted.family));
  FcPatternAddInteger(pattern, FC_WEIGHT, wanted.weight);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcChar8* file = nullptr;
  if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &out.index);
    // `file` points into `match`, so the path is copied before that pattern is destroyed.
    out.path = reinterpret_cast<const char*>(file);
    *exact = is_exact(match, wanted);
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return out;
}

// The file of each face. Asked once a process: loading the fontconfig
// configuration costs milliseconds, and the answer does not change while
// we run.
const FontFile* font_files() {
  static FontFile files[kFaceCount];
  static std::once_flag once;
  std::call_once(once, [] {
    FcConfig* config = FcInitLoadConfigAndFonts();
    // The paths then stay empty for the rest of the process, since call_once does not run this
    // again; the FontLibrary constructor skips empty paths.
    if (config == nullptr) return;
    for (int face = 0; face < kFaceCount; ++face) {
      const CandidateList& list = kCandidates[face];
      for (size_t i = 0; i < list.count; ++i) {
        bool exact = false;
        FontFile file = match_file(config, list.first[i], &exact);
        // The last candidate is taken as fontconfig gives it: some font
        // draws better than none.
        if (!file.path.empty() && (exact || i + 1 == list.count)) {
          files[face] = std::move(file);
          break;
        }
      }
    }
    FcConfigDestroy(config);
  });
  return files;
}

constexpr int kMinPixelSize = 1;
constexpr int kMaxPixelSize = 512;

int clamp_size(int pixel_size) {
  return pixel_size < kMinPixelSize   ? kMinPixelSize
         : pixel_size > kMaxPixelSize ? kMaxPixelSize
                                      : pixel_size;
}

// Rounds FreeType's 1/64-pixel units to the nearest pixel: 480 is 7.5 pixels, and (480 + 32) >> 6
// gives 8.
int round_26_6(FT_Pos value) { return static_cast<int>((value + 32) >> 6); }

// Gives face, size and character separate bits: tahoma (2) at 12 pixels with 'A' (0x41) makes
// 0x2000000C00000041. Callers pass a clamped size, which is at most 512 and so stays clear of the
// face bits.
uint64_t glyph_key(FaceId id, int pixel_size, char32_t c) {
  return (static_cast<uint64_t>(id) << 60) | (static_cast<uint64_t>(pixel_size) << 32) |
         static_cast<uint32_t>(c);
}

}  // namespace

// Only `length` characters are read, so the name needs no terminator. Case is folded for A to Z
// alone.
FaceId face_for(const wchar_t* name, size_t length, bool bold) {
  static constexpr wchar_t kTahomaName[] = L"tahoma";
  bool tahoma = length == std::size(kTahomaName) - 1;
  for (size_t i = 0; tahoma && i < length; ++i) {
    const wchar_t c = name[i];
    tahoma = (c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) == kTahomaName[i];
  }
  if (tahoma) return bold ? FaceId::tahoma_bold : FaceId::tahoma;
  return bold ? FaceId::system_bold : FaceId::system;
}

struct FontLibrary::Impl {
  struct SizeEntry {
    FT_Size size = nullptr;
    FaceMetrics metrics;
  };

  FT_Library library = nullptr;
  FT_Face faces[kFaceCount] = {};
  // Keyed by face number and clamped pixel size. Pointers to entries stay good while sizes are
  // added, because std::map does not move its elements.
  std::map<std::pair<int, int>, SizeEntry> sizes;
  std::unordered_map<uint64_t, Glyph> glyphs;
  Glyph empty;

  ~Impl() {
    for (FT_Face face : faces) {
      if (face != nullptr) FT_Done_Face(face);  // frees its sizes too
    }
    if (library != nullptr) FT_Done_FreeType(library);
  }

  FT_Face face_for(FaceId id) { return faces[static_cast<int>(id)]; }

  // Activates the size on its face; null when the face is missing.
  SizeEntry* activate(FaceId id, int pixel_size) {
    FT_Face face = face_for(id);
    if (face == nullptr) return nullptr;
    pixel_size = clamp_size(pixel_size);
    auto [it, fresh] = sizes.try_emplace({static_cast<int>(id), pixel_size});
    SizeEntry& entry = it->second;
    if (fresh) {
      if (FT_New_Size(face, &entry.size) != 0) {
        // Removed so that the next request tries again instead of finding an entry with a null
        // size.
        sizes.erase(it);
        return nullptr;
      }
      // FT_Set_Pixel_Sizes changes the face's active size, so the new one must be active first, or
      // another cached size would be altered.
      FT_Activate_Size(entry.size);
      FT_Set_Pixel_Sizes(face, 0, pixel_size);
      const FT_Size_Metrics& m = entry.size->metrics;
      // Ascent and descent are each rounded up to whole pixels: 10.25 pixels is 656, and (656 +
      // 63) >> 6 is 11. FreeType gives a descender below the baseline as negative, hence the sign
      // change.
      entry.metrics.ascent = static_cast<int>((m.ascender + 63) >> 6);
      entry.metrics.descent = static_cast<int>((-m.descender + 63) >> 6);
      entry.metrics.height = entry.metrics.ascent + entry.metrics.descent;
      entry.metrics.max_char_width = round_26_6(m.max_advance);
      // The mean advance of the Latin letters: what dialog layouts take as
      // the average character width.
      int total = 0;
      for (char32_t c = 'A'; c <= 'Z'; ++c) total += load(id, pixel_size, c).advance;
      for (char32_t c = 'a'; c <= 'z'; ++c) total += load(id, pixel_size, c).advance;
      // Adding 26, half of 52, rounds to the nearest pixel: a total of 338 averages 6.5, and 364 /
      // 52 gives 7. The 52 letters measured here stay in the glyph cache.
      entry.metrics.ave_char_width = (total + 26) / 52;
    }
    // An entry that already existed may not be the active one, since another size of the same face
    // can have been used in between.
    FT_Activate_Size(entry.size);
    return &entry;
  }

  // Needs a loaded face and, on a cache miss, the wanted size active, which activate() sees to. A
  // character that fails to load is cached as a blank glyph with no advance, so it is not tried
  // again. Returned references survive later insertions, because std::unordered_map does not move
  // its elements.
  const Glyph& load(FaceId id, int pixel_size, char32_t c) {
    const uint64_t key = glyph_key(id, pixel_size, c);
    if (auto it = glyphs.find(key); it != glyphs.end()) return it->second;
    FT_Face face = face_for(id);
    Glyph glyph;
    if (FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) == 0) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      glyph.advance = round_26_6(slot->advance.x);
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.buffer != nullptr) {
        glyph.width = static_cast<int>(bitmap.width);
        glyph.rows = static_cast<int>(bitmap.rows);
        glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
        // Rows are copied one by one because the bitmap's pitch may include padding, which
        // `coverage` does not keep.
        for (int y = 0; y < glyph.rows; ++y) {
          const unsigned char* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
          std::copy(src, src + glyph.width, glyph.coverage.begin() + y * glyph.width);
        }
      }
    }
    return glyphs.emplace(key, std::move(glyph)).first->second;
  }
};

FontLibrary::FontLibrary() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) {
    impl_->library = nullptr;
    return;
  }
  const FontFile* files = font_files();
  for (int i = 0; i < kFaceCount; ++i) {
    if (files[i].path.empty()) continue;
    if (FT_New_Face(impl_->library, files[i].path.c_str(), files[i].index, &impl_->faces[i]) != 0)
      impl_->faces[i] = nullptr;
  }
  // A face that could not be loaded draws in the system face rather than
  // not at all.
  const int system = static_cast<int>(FaceId::system);
  // Each fallback opens the system file again as a separate FT_Face, so ~Impl can free every
  // pointer exactly once. If the system face itself is missing, there is nothing to fall back on.
  for (int i = 0; i < kFaceCount; ++i) {
    if (impl_->faces[i] != nullptr || impl_->faces[system] == nullptr) continue;
    if (FT_New_Face(impl_->library, files[system].path.c_str(), files[system].index,
                    &impl_->faces[i]) != 0)
      impl_->faces[i] = nullptr;
  }
}

FontLibrary::~FontLibrary() = default;

bool FontLibrary::ok() const {
  // A face that fell back to the system font counts as loaded, so true does not promise the
  // preferred fonts.
  for (FT_Face face : impl_->faces)
    if (face == nullptr) return false;
  return true;
}

std::string FontLibrary::face_name(FaceId id) const {
  FT_Face face = impl_->faces[static_cast<int>(id)];
  if (face == nullptr) return {};
  std::string name = face->family_name ? face->family_name : "";
  const std::string style = face->style_name ? face->style_name : "";
  if (!style.empty() && style != "Book" && style != "Regular") name += " " + style;
  return name;
}

int FontLibrary::em_for_cell_height(FaceId id, int cell) const {
  FT_Face face = impl_->faces[static_cast<int>(id)];
  if (face == nullptr || face->ascender - face->descender <= 0) return clamp_size(cell);
  // Scales by the font's own units: with 1000 units per em, ascender 900 and descender -300, a
  // 12-pixel cell gives 12 * 1000 / 1200 = 10.
  const double em = static_cast<double>(cell) * face->units_per_EM /
                    static_cast<double>(face->ascender - face->descender);
  return clamp_size(static_cast<int>(std::lround(em)));
}

const FaceMetrics& FontLibrary::metrics(FaceId id, int pixel_size) {
  static const FaceMetrics none;
  const Impl::SizeEntry* entry = impl_->activate(id, pixel_size);
  return entry ? entry->metrics : none;
}

const Glyph& FontLibrary::glyph(FaceId id, int pixel_size, char32_t c) {
  // Glyphs are stored under the clamped size, so a request for 600 must become 512 before the
  // lookup or it would miss the cache.
  pixel_size = clamp_size(pixel_size);
  // Fast path first: a cached glyph needs no size activation.
  if (auto it = impl_->glyphs.find(glyph_key(id, pixel_size, c)); it != impl_->glyphs.end())
    return it->second;
  if (impl_->activate(id, pixel_size) == nullptr) return impl_->empty;
  return impl_->load(id, pixel_size, c);
}

}  // namespace gdi
