// Drawing records: what a thread drew between begin_record and end_record.
#include <thread>

#include "gdi_fixture.h"

namespace gdi_test {
namespace {

using RecordTest = GdiTest;

std::string hex(COLORREF colour) {
  // Six digits keep the leading zeros: RGB(192, 0, 0) is 0x0000C0 as a COLORREF and prints as
  // 0000c0.
  char text[16];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour));
  return text;
}

// One line a fill or text, colours as COLORREF (0xBBGGRR).
std::string describe(const gdi::Drawing& drawing) {
  std::string out;
  for (const gdi::DrawnFill& f : drawing.fills)
    out += "fill " + rect_text(f.rect) + " " + hex(f.colour) + "\n";
  // The wide text is narrowed character by character, which is enough for the ASCII strings drawn
  // here. Fills are listed before texts, whatever order they were drawn in.
  for (const gdi::DrawnText& t : drawing.texts)
    out += "text \"" + std::string(t.text.begin(), t.text.end()) + "\" " + rect_text(t.rect) + " " +
           std::to_string(t.format) + " " + hex(t.colour) + " " + t.face + " " +
           std::to_string(t.pixel_size) + "\n";
  return out;
}

TEST_F(RecordTest, KeepsTheFillsAndTextsAsAskedOnAnyDc) {
  HDC window = make_dc(60, 30);
  HDC memory = make_dc(50, 25);
  HBRUSH red = CreateSolidBrush(RGB(192, 0, 0));
  HFONT bold = make_font(-12, FW_BOLD);
  RECT whole{0, 0, 50, 25}, outside{-5, 40, 500, 90}, text{0, 8, 50, 26};

  FillRect(memory, &whole, red);  // before the record: not kept
  // The DC given here is the key that end_record must be called with, not a filter: what is drawn
  // on `memory` is kept too.
  gdi::begin_record(window);
  FillRect(memory, &outside, red);  // kept as asked, though it lands nowhere
  FillRect(window, &whole, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));  // draws nothing
  FillRect(nullptr, &whole, red);  // fails
  SelectObject(memory, bold);
  SetTextColor(memory, RGB(255, 255, 255));
  // The record holds the text as drawn, so the prefix mark is gone and "2.1H" remains. With
  // DT_NOPREFIX, as in "&OK" below, the ampersand stays.
  DrawTextW(memory, L"&2.1H", -1, &text, DT_SINGLELINE | DT_CENTER);
  // DT_CALCRECT writes the measured size into its rectangle, so it gets a copy and `text` stays
  // whole for the calls after it.
  RECT measured = text;
  DrawTextW(memory, L"measured", -1, &measured, DT_CALCRECT);  // draws nothing
  DrawTextW(memory, L"", 0, &text, 0);  // draws nothing
  DrawTextW(memory, L"&OK", -1, &text, DT_NOPREFIX);
  // A blit leaves no entry, as the expected lines below show.
  BitBlt(window, 0, 0, 50, 25, memory, 0, 0, SRCCOPY);
  const std::optional<gdi::Drawing> drawing = gdi::end_record(window);
  FillRect(memory, &whole, red);  // after it: not kept

  ASSERT_TRUE(drawing);
  EXPECT_EQ(describe(*drawing),
            "fill -5,40,500,90 0000c0\n"
            "text \"2.1H\" 0,8,50,26 33 ffffff PT Sans Narrow Bold 12\n"
            "text \"&OK\" 0,8,50,26 2048 ffffff PT Sans Narrow Bold 12\n");
  EXPECT_FALSE(gdi::end_record(window));  // ended once
  DeleteObject(red);
}

TEST_F(RecordTest, RecordsNestAndBelongToTheirThread) {
  HDC outer_dc = make_dc(10, 10), inner_dc = make_dc(10, 10);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT one{0, 0, 1, 1}, two{0, 0, 2, 2};

  gdi::begin_record(outer_dc);
  FillRect(outer_dc, &one, red);
  gdi::begin_record(inner_dc);
  FillRect(inner_dc, &two, blue);  // the inner record's alone
  std::optional<gdi::Drawing> elsewhere;
  // The join comes before `elsewhere` is read, so the two threads never touch it at once. The
  // failed end_record in there also leaves this thread's outer record open.
  std::thread([&] {
    FillRect(outer_dc, &two, red);  // another thread records nothing here
    elsewhere = gdi::end_record(outer_dc);
  }).join();
  EXPECT_FALSE(elsewhere);
  const auto inner = gdi::end_record(inner_dc);
  // With the inner record ended, fills go to the outer one again, so this becomes its second line.
  FillRect(outer_dc, &two, blue);
  const auto outer = gdi::end_record(outer_dc);
  ASSERT_TRUE(inner && outer);
  EXPECT_EQ(describe(*inner), "fill 0,0,2,2 ff0000\n");
  EXPECT_EQ(describe(*outer), "fill 0,0,1,1 0000ff\nfill 0,0,2,2 ff0000\n");

  // An inner record left open ends with the outer one.
  gdi::begin_record(outer_dc);
  gdi::begin_record(inner_dc);
  FillRect(inner_dc, &one, red);
  // The inner record's fill is dropped, not passed on to the outer record, which comes back empty.
  EXPECT_EQ(describe(*gdi::end_record(outer_dc)), "");
  EXPECT_FALSE(gdi::end_record(inner_dc));
  DeleteObject(red);
  DeleteObject(blue);
}

TEST_F(RecordTest, ARecordKeepsAtMostItsLimit) {
  HDC dc = make_dc(4, 4);
  RECT rect{0, 0, 1, 1};
  gdi::begin_record(dc);
  // Ten rounds more than the limit give both lists something to drop. Fills and texts are counted
  // apart, so each list reaches the full limit.
  for (size_t i = 0; i < gdi::kRecordLimit + 10; ++i) {
    FillRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawTextW(dc, L"x", 1, &rect, 0);
  }
  const auto drawing = gdi::end_record(dc);
  ASSERT_TRUE(drawing);
  EXPECT_EQ(drawing->fills.size(), gdi::kRecordLimit);
  EXPECT_EQ(drawing->texts.size(), gdi::kRecordLimit);
}

}  // namespace
}  // namespace gdi_test
