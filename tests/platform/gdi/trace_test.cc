// The draw trace: the calls a paint made, with their arguments.
#include "gdi_fixture.h"

namespace gdi_test {
namespace {

using TraceTest = GdiTest;

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST_F(TraceTest, RecordsEachCallWithItsArguments) {
  auto screen = std::make_shared<gdi::Surface>(60, 30, 0xFFFFFF);
  // The origin {5, 0} puts the window's x = 0 at screen x = 5, hence the 5 in the pixel check
  // below. This DC takes handle number 9 and the brush 10: numbers are given out even while
  // tracing is off.
  HDC window = gdi::create_surface_dc(screen, {5, 0}, {0, 0, 60, 30});
  HBRUSH silver = CreateSolidBrush(RGB(0xC0, 0xC0, 0xC0));  // before tracing: not recorded
  gdi::set_trace(true);

  HDC memory = CreateCompatibleDC(window);
  HBITMAP bitmap = CreateCompatibleBitmap(window, 50, 25);
  HGDIOBJ old = SelectObject(memory, bitmap);
  // The band starts at y = 30, below the bitmap's 25 rows, so the fill reaches no pixel of it. The
  // trace must still show the rectangle as passed, unclipped.
  RECT band{10, 30, 230, 55};
  FillRect(memory, &band, silver);
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory, RGB(255, 255, 255));
  RECT text{0, 8, 50, 26};
  DrawTextW(memory, L"57%", 3, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  BitBlt(window, 0, 0, 50, 25, memory, 0, 0, SRCCOPY);
  DeleteObject(bitmap);  // still selected: refused
  // Putting the old bitmap back releases bitmap#12 from the DC, which lets the second DeleteObject
  // succeed.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  gdi::set_trace(false);
  FillRect(window, &band, silver);  // after tracing: not recorded

  // The text flags come out as CENTER|VCENTER|SINGLELINE although the call names them the other
  // way round, and BitBlt's line leaves out SRCCOPY.
  EXPECT_EQ(joined(gdi::trace()),
            "CreateCompatibleDC(dc#9) = dc#11\n"
            "CreateCompatibleBitmap(dc#9, 50,25) = bitmap#12\n"
            "SelectObject(dc#11, bitmap#12) = bitmap#8\n"
            "FillRect(dc#11, 10,30,230,55, brush#10 c0c0c0)\n"
            "SetBkMode(dc#11, TRANSPARENT)\n"
            "SetTextColor(dc#11, ffffff)\n"
            "DrawTextW(dc#11, \"57%\", 0,8,50,26, CENTER|VCENTER|SINGLELINE)\n"
            "BitBlt(dc#9, 0,0,50,25, dc#11, 0,0)\n"
            "DeleteObject(bitmap#12) -> fail\n"
            "SelectObject(dc#11, bitmap#8) = bitmap#12\n"
            "DeleteDC(dc#11)\n"
            "DeleteObject(bitmap#12)\n");
  // The trace records what was asked, and the pixels show what was done.
  EXPECT_EQ(screen->pixel(5 + 12, 0), 0x000000u);  // the bitmap was black off the band
  gdi::clear_trace();
  EXPECT_TRUE(gdi::trace().empty());
}

TEST_F(TraceTest, BadHandlesAndTextAreWrittenReadably) {
  gdi::set_trace(true);
  RECT rect{0, 0, 1, 1};
  FillRect(nullptr, &rect, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)));
  HDC dc = CreateCompatibleDC(nullptr);
  DrawTextW(dc, L"a \"\u00e9\\~\x7f\x1f", -1, &rect, DT_NOCLIP);
  SelectObject(dc, reinterpret_cast<HGDIOBJ>(uintptr_t{0x1234}));
  // As a COLORREF this is 0x030201, with red in the low byte; the trace writes red first, as
  // 010203.
  SetTextColor(nullptr, RGB(1, 2, 3));
  SetBkColor(dc, RGB(4, 5, 6));
  SetBkColor(nullptr, RGB(4, 5, 6));
  // A face name fills the whole field or ends at its terminator.
  LOGFONTW font{};
  font.lfHeight = -12;
  // LF_FACESIZE is 32, so the name runs a to z and then a to f with no terminator. Code that
  // searched for one would read past the field.
  for (int i = 0; i < LF_FACESIZE; ++i) font.lfFaceName[i] = L'a' + i % 26;
  CreateFontIndirectW(&font);
  // The letters from index 2 on stay in the field, so reading past the terminator would show more
  // than T.
  font.lfFaceName[0] = L'T', font.lfFaceName[1] = 0;
  CreateFontIndirectW(&font);
  font.lfFaceName[0] = 0;
  CreateFontIndirectW(&font);
  EXPECT_EQ(joined(gdi::trace()),
            "GetStockObject(5) = brush#6 hollow\n"
            "FillRect(null, 0,0,1,1, brush#6 hollow) -> fail\n"
            "CreateCompatibleDC(null) = dc#9\n"
            "DrawTextW(dc#9, \"a \\u{22}\\u{e9}\\u{5c}~\\u{7f}\\u{1f}\", 0,0,1,1, NOCLIP)\n"
            "SelectObject(dc#9, ?1234) = null -> fail\n"
            "SetTextColor(null, 010203) -> fail\n"
            "SetBkColor(dc#9, 040506)\n"
            "SetBkColor(null, 040506) -> fail\n"
            "CreateFontIndirectW(-12, 0, \"abcdefghijklmnopqrstuvwxyzabcdef\") = font#10\n"
            "CreateFontIndirectW(-12, 0, \"T\") = font#11\n"
            "CreateFontIndirectW(-12, 0, \"\") = font#12\n");
}

}  // namespace
}  // namespace gdi_test
