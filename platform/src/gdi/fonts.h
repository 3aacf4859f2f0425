// Fonts for the GDI: FreeType faces found through fontconfig, and a glyph
// cache.
//
// Every font the program asks for is served by DejaVu Sans: face 0 is its
// regular face, face 1 its bold face. Glyphs are rendered anti-aliased
// once per (face, pixel size, character) and kept for the life of the
// library. Not thread-safe: the GDI calls it under its drawing lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdi {

enum class FaceId { regular = 0, bold = 1 };

struct Glyph {
  int left = 0;  // bitmap offset right of the pen
  int top = 0;  // bitmap top above the baseline
  int width = 0;
  int rows = 0;
  int advance = 0;  // whole pixels
  std::vector<uint8_t> coverage;  // width x rows, 0..255
};

struct FaceMetrics {
  int ascent = 0;
  int descent = 0;
  int height = 0;  // ascent + descent
  int ave_char_width = 0;
  int max_char_width = 0;
};

class FontLibrary {
 public:
  FontLibrary();
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // False when FreeType or the font files could not be loaded; text then
  // measures and draws as nothing.
  bool ok() const;

  // "DejaVu Sans" or "DejaVu Sans Bold", from the loaded file.
  std::string face_name(FaceId face) const;

  // The em height whose ascent + descent comes closest to `cell` pixels.
  int em_for_cell_height(FaceId face, int cell) const;

  const FaceMetrics& metrics(FaceId face, int pixel_size);
  // Never null; a character the face lacks gets the face's missing glyph.
  const Glyph& glyph(FaceId face, int pixel_size, char32_t c);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gdi
