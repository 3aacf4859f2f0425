#include "tray_icon.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace host {
namespace {

constexpr uint32_t kPlate = 0x1E2227;
constexpr uint32_t kRim = 0xB4BCC4;
constexpr uint32_t kInk = 0xFFFFFF;
constexpr uint32_t kNoGauge = 0xC8C8C8;  // no colour to show: neither green nor red
constexpr gdi::FaceId kFace = gdi::FaceId::tahoma_bold;  // the indicator's status face

// Premultiplied colour, 0..1 a channel.
struct Paint {
  float r = 0, g = 0, b = 0, a = 0;
};

// A square of premultiplied pixels that shapes are laid over.
class Canvas {
 public:
  explicit Canvas(int size) : size_(size), pixels_(static_cast<size_t>(size) * size) {}

  // `colour` over the pixel at `coverage` (0..1); outside the square: nothing.
  void lay(int x, int y, uint32_t colour, float coverage) {
    if (x < 0 || y < 0 || x >= size_ || y >= size_ || coverage <= 0) return;
    coverage = std::min(coverage, 1.0f);
    Paint& p = pixels_[static_cast<size_t>(y) * size_ + x];
    const float keep = 1 - coverage;
    p.r = channel(colour, 16) * coverage + p.r * keep;
    p.g = channel(colour, 8) * coverage + p.g * keep;
    p.b = channel(colour, 0) * coverage + p.b * keep;
    p.a = coverage + p.a * keep;
  }

  // A rectangle from x0 to x1, y0 to y1; fractional edges cover partly.
  void fill(float x0, float y0, float x1, float y1, uint32_t colour) {
    for (int y = static_cast<int>(std::floor(y0)); y < std::ceil(y1); ++y)
      for (int x = static_cast<int>(std::floor(x0)); x < std::ceil(x1); ++x)
        lay(x, y, colour, span(x, x0, x1) * span(y, y0, y1));
  }

  // A rounded square inset by `inset` from the edges, with corner radius
  // `radius`, sampled 4x4 a pixel.
  void rounded(float inset, float radius, uint32_t colour) {
    const float low = inset, high = static_cast<float>(size_) - inset;
    for (int y = 0; y < size_; ++y) {
      for (int x = 0; x < size_; ++x) {
        int inside = 0;
        for (int sy = 0; sy < 4; ++sy) {
          for (int sx = 0; sx < 4; ++sx) {
            const float px = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4;
            const float py = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4;
            if (px < low || px > high || py < low || py > high) continue;
            const float dx = std::max({low + radius - px, px - (high - radius), 0.0f});
            const float dy = std::max({low + radius - py, py - (high - radius), 0.0f});
            if (dx * dx + dy * dy <= radius * radius) ++inside;
          }
        }
        lay(x, y, colour, static_cast<float>(inside) / 16);
      }
    }
  }

  // Straight-alpha 0xAARRGGBB, row by row.
  std::vector<uint32_t> pixels() const {
    std::vector<uint32_t> out;
    out.reserve(pixels_.size());
    for (const Paint& p : pixels_) {
      if (p.a <= 0) {
        out.push_back(0);
        continue;
      }
      const auto byte = [&](float premultiplied) {
        return static_cast<uint32_t>(
            std::lround(std::clamp(premultiplied / p.a, 0.0f, 1.0f) * 255));
      };
      const auto alpha = static_cast<uint32_t>(std::lround(std::min(p.a, 1.0f) * 255));
      out.push_back(alpha << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b));
    }
    return out;
  }

 private:
  static float channel(uint32_t colour, int shift) {
    return static_cast<float>((colour >> shift) & 0xFF) / 255;
  }
  // How much of pixel `i` lies between `low` and `high`.
  static float span(int i, float low, float high) {
    return std::clamp(
        std::min(high, static_cast<float>(i + 1)) - std::max(low, static_cast<float>(i)), 0.0f,
        1.0f);
  }

  int size_;
  std::vector<Paint> pixels_;
};

// A line of text in one face and size, measured by its glyphs' ink.
struct Line {
  std::u32string text;
  int em = 0;
  int width = 0;  // from the first glyph's ink to the last one's
  int ascent = 0;  // ink above the baseline
  int descent = 0;  // and below it
  int height() const { return ascent + descent; }
};

Line measure(gdi::FontLibrary& fonts, const std::u32string& text, int em) {
  Line line{text, em, 0, 0, 0};
  int pen = 0, left = 0, right = 0;
  bool inked = false;
  for (char32_t c : text) {
    const gdi::Glyph& glyph = fonts.glyph(kFace, em, c);
    if (glyph.width > 0) {
      const int from = pen + glyph.left, to = from + glyph.width;
      left = inked ? std::min(left, from) : from;
      right = inked ? std::max(right, to) : to;
      inked = true;
      line.ascent = std::max(line.ascent, glyph.top);
      line.descent = std::max(line.descent, glyph.rows - glyph.top);
    }
    pen += glyph.advance;
  }
  line.width = inked ? right - left : 0;
  return line;
}

// The largest size up to `em` at which `text` fits `width`.
Line fitted(gdi::FontLibrary& fonts, const std::u32string& text, int em, int width) {
  Line line = measure(fonts, text, em);
  while (line.width > width && em > 6) line = measure(fonts, text, --em);
  return line;
}

// Writes `line` centred on `centre_x`, its ink's top at `top`.
void write(Canvas& canvas, gdi::FontLibrary& fonts, const Line& line, int centre_x, int top) {
  int pen = 0, first_ink = 0;
  for (char32_t c : line.text) {
    const gdi::Glyph& glyph = fonts.glyph(kFace, line.em, c);
    if (glyph.width > 0) {
      first_ink = pen + glyph.left;
      break;
    }
    pen += glyph.advance;
  }
  pen = centre_x - line.width / 2 - first_ink;
  const int baseline = top + line.ascent;
  for (char32_t c : line.text) {
    const gdi::Glyph& glyph = fonts.glyph(kFace, line.em, c);
    for (int row = 0; row < glyph.rows; ++row)
      for (int col = 0; col < glyph.width; ++col)
        canvas.lay(
            pen + glyph.left + col, baseline - glyph.top + row, kInk,
            static_cast<float>(glyph.coverage[static_cast<size_t>(row) * glyph.width + col]) / 255);
    pen += glyph.advance;
  }
}

std::u32string wide(const std::string& text) { return std::u32string(text.begin(), text.end()); }

// A horizontal battery filling x0..x1, y0..y1: body outline, tip, and the
// level inside, all in `colour`.
void gauge(Canvas& canvas, int x0, int y0, int x1, int y1, uint32_t colour,
           std::optional<int> percent) {
  const int height = y1 - y0;
  const int stroke = height >= 10 ? 2 : 1;
  const int tip = std::max(2, height / 4);
  const int body_right = x1 - tip;
  canvas.fill(x0, y0, body_right, y0 + stroke, colour);
  canvas.fill(x0, y1 - stroke, body_right, y1, colour);
  canvas.fill(x0, y0, x0 + stroke, y1, colour);
  canvas.fill(body_right - stroke, y0, body_right, y1, colour);
  const int tip_inset = height / 4 + 1;
  canvas.fill(body_right, y0 + tip_inset, x1, y1 - tip_inset, colour);
  if (!percent || *percent <= 0) return;
  // A gap of one pixel (two on large gauges) between the outline and the level.
  const int gap = stroke;
  const float left = static_cast<float>(x0 + stroke + gap);
  const float right = static_cast<float>(body_right - stroke - gap);
  canvas.fill(left, static_cast<float>(y0 + stroke + gap),
              left + (right - left) * static_cast<float>(*percent) / 100,
              static_cast<float>(y1 - stroke - gap), colour);
}

// Rows of one size: the margin inside the plate, the gauge's height, and
// the largest sizes of the texts above it.
struct Layout {
  int margin;
  int gauge_height;
  int percent_em;  // 0: no percent at this size
  bool percent_sign;
  int status_em;  // 0: no status at this size
  int gap;  // between rows
};

Layout layout_for(int size) {
  if (size < 22) return {2, size * 9 / 16, 0, false, 0, 0};
  if (size < 32) return {2, size * 7 / 22, 14, false, 0, 1};
  if (size < 48) return {2, 6, 13, true, 11, 1};
  // Twice 24's: the picture hosts that take the largest image scale down.
  return {2, 12, 32, false, 0, 2};
}

}  // namespace

std::vector<uint32_t> TrayIconDrawer::draw(const IndicatorFace& face, int size) {
  Canvas canvas(size);
  const float radius = static_cast<float>(size) / 7;
  canvas.rounded(0, radius, kRim);
  canvas.rounded(1, radius - 1, kPlate);

  const Layout layout = layout_for(size);
  const int inner = size - 2 * layout.margin;
  const int centre = size / 2;
  const uint32_t colour = face.percent && face.gauge ? *face.gauge : kNoGauge;

  std::vector<Line> lines;  // top to bottom
  if (layout.status_em && !face.status.empty())
    lines.push_back(fitted(fonts_, wide(face.status), layout.status_em, inner));
  if (layout.percent_em) {
    const std::string percent = !face.percent         ? "?"
                                : layout.percent_sign ? std::to_string(*face.percent) + "%"
                                                      : std::to_string(*face.percent);
    lines.push_back(fitted(fonts_, wide(percent), layout.percent_em, inner));
  }

  if (lines.empty()) {
    const int top = (size - layout.gauge_height) / 2;
    gauge(canvas, layout.margin, top, size - layout.margin, top + layout.gauge_height, colour,
          face.percent);
    return canvas.pixels();
  }
  const int gauge_bottom = size - layout.margin;
  const int gauge_top = gauge_bottom - layout.gauge_height;
  gauge(canvas, layout.margin, gauge_top, size - layout.margin, gauge_bottom, colour, face.percent);
  // The texts stand centred in the room above the gauge.
  int height = 0;
  for (const Line& line : lines) height += line.height();
  height += layout.gap * static_cast<int>(lines.size() - 1);
  const int room = gauge_top - layout.gap - layout.margin;
  int top = layout.margin + std::max(0, (room - height + 1) / 2);
  for (const Line& line : lines) {
    write(canvas, fonts_, line, centre, top);
    top += line.height() + layout.gap;
  }
  return canvas.pixels();
}

}  // namespace host
