/*
 * Turns the texts and fills of one paint into an indicator's face. Each text is tried as a percent
 * and otherwise taken as the status, so the last of each kind wins; the gauge's colour comes from
 * the largest fill that leaves part of the client uncovered.
 */
#include "indicator_face.h"

#include <cwctype>

#include "gdi/surface.h"
#include "kernel/utf8.h"

namespace host {
namespace {

// "0%" .. "100%": the percent line.
std::optional<int> percent_of(const std::wstring& text) {
  if (text.size() < 2 || text.size() > 4 || text.back() != L'%') return std::nullopt;
  int value = 0;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (!std::iswdigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - L'0');
  }
  // Three digits can reach 999: "101%" is no percent and ends up as status text.
  if (value > 100) return std::nullopt;
  return value;
}

bool covers(const RECT& r, int width, int height) {
  return r.left <= 0 && r.top <= 0 && r.right >= width && r.bottom >= height;
}

int64_t area(const RECT& r) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  return int64_t{r.right - r.left} * (r.bottom - r.top);
}

}  // namespace

IndicatorFace read_indicator_face(const gdi::Drawing& painted, int width, int height) {
  IndicatorFace face;
  for (const gdi::DrawnText& text : painted.texts) {
    if (const auto percent = percent_of(text.text)) {
      face.percent = percent;
    } else {
      face.status = kernel::narrow(text.text);
    }
  }
  // The gauge is what it fills short of the whole client; its frame is the
  // largest of those, the body.
  const gdi::DrawnFill* body = nullptr;
  for (const gdi::DrawnFill& fill : painted.fills) {
    if (covers(fill.rect, width, height)) continue;
    // Strictly larger, so of two equal fills the one painted first stays.
    if (!body || area(fill.rect) > area(body->rect)) body = &fill;
  }
  if (body) face.gauge = gdi::to_pixel(body->colour);
  return face;
}

}  // namespace host
