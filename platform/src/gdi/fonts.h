// Fonts for the GDI: FreeType faces found through fontconfig, and a glyph
// cache.
//
// The device knows two typefaces by name, each in a regular and a bold
// weight: "Tahoma", which the indicator, the panel, the menus and the shell
// name, and the system face, which serves "System" (the dialogs), the stock
// fonts and every other name. Each is served by a Debian font whose advances
// fit the layouts drawn for it, found through fontconfig:
//   Tahoma regular    PT Sans                 (fonts-paratype)
//   Tahoma bold       PT Sans Narrow Bold     (fonts-paratype)
//   system regular    Liberation Sans         (fonts-liberation2)
//   system bold       Liberation Sans Bold    (fonts-liberation2)
// The bold Tahoma is the narrow cut: the indicator gives its status text 7
// pixels a character at a 12-pixel em ("CHRG" in 28 pixels), which only a
// narrow bold meets. The system face keeps the line height the dialog
// templates were laid out in (a 13-pixel cell at 11 pixels). A missing font
// falls back to the next of its list (DejaVu Sans last), so text still
// draws, only less well fitted.
// Glyphs are rendered anti-aliased once per (face, pixel size, character)
// and kept for the life of the library. Not thread-safe: the GDI calls it
// under its drawing lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gdi {

enum class FaceId { system = 0, system_bold, tahoma, tahoma_bold };
inline constexpr int kFaceCount = 4;

// The face serving a LOGFONTW's name and weight: "Tahoma" (any case) is
// Tahoma, every other name the system face; bold from FW_SEMIBOLD up.
FaceId face_for(const wchar_t* name, size_t length, bool bold);
inline bool is_bold(FaceId face) {
  return face == FaceId::system_bold || face == FaceId::tahoma_bold;
}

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

  // The serving font's family and style as its file names them, e.g.
  // "Liberation Sans" or "PT Sans Narrow Bold".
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
