// Drawing records: each thread's stack of open records, and the two calls
// that draw (FillRect, DrawTextW) noting what they drew into the top one.
#include <algorithm>

#include "gdi/state.h"

namespace gdi {
namespace {

struct OpenRecord {
  HDC paint_dc;
  Drawing drawing;
};

// Only the thread itself touches its stack: no lock.
thread_local std::vector<OpenRecord> t_records;

Drawing* recording() { return t_records.empty() ? nullptr : &t_records.back().drawing; }

}  // namespace

void begin_record(HDC paint_dc) { t_records.push_back({paint_dc, {}}); }

std::optional<Drawing> end_record(HDC paint_dc) {
  const auto open = std::find_if(t_records.rbegin(), t_records.rend(),
                                 [&](const OpenRecord& r) { return r.paint_dc == paint_dc; });
  if (open == t_records.rend()) return std::nullopt;
  Drawing drawing = std::move(open->drawing);
  t_records.erase(std::next(open).base(), t_records.end());
  return drawing;
}

void note_fill(const RECT& rect, COLORREF colour) {
  Drawing* drawing = recording();
  if (drawing && drawing->fills.size() < kRecordLimit) drawing->fills.push_back({rect, colour});
}

void note_text(const Gdi& gdi, std::wstring text, const RECT& rect, UINT format, COLORREF colour,
               const Font& font) {
  Drawing* drawing = recording();
  if (!drawing || drawing->texts.size() >= kRecordLimit) return;
  drawing->texts.push_back(
      {std::move(text), rect, format, colour, gdi.fonts.face_name(font.face), font.pixel_size});
}

}  // namespace gdi
