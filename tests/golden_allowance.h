// How many pixels of a picture may stray from its copy in tests/golden by
// more than the channel tolerance each comparison gives (anti-aliased glyph
// edges move a little between FreeType builds): well under the twenty or
// so that one wrong glyph changes, so a wrong digit never passes.
#pragma once

#include <cstddef>

inline constexpr size_t kGoldenAllowedPixels = 4;
