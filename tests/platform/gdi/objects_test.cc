// DCs and objects: selection, deletion, handles of the wrong kind, the
// window-system surface DCs and device capabilities.
#include <cstdint>
#include <functional>

#include "gdi_fixture.h"

namespace gdi_test {
namespace {

using ObjectsTest = GdiTest;

// A new memory DC already holds the white stock brush, the system font and a 1x1 bitmap, so the
// first SelectObject of a kind returns one of these and the next returns what the test put in.
TEST_F(ObjectsTest, SelectObjectReturnsThePreviousOfEachKind) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  HFONT font = make_font(-10);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);

  EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, font), GetStockObject(SYSTEM_FONT));
  HGDIOBJ default_bitmap = SelectObject(dc, bitmap);
  EXPECT_NE(default_bitmap, nullptr);
  // The handle saved two lines up is what gets the 4x4 bitmap out of the DC again. The width of 1
  // read below shows that the DC draws on its default bitmap once more.
  EXPECT_EQ(SelectObject(dc, default_bitmap), bitmap);
  EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), brush);
  EXPECT_EQ(gdi::surface_of(dc)->width(), 1);  // the default bitmap is 1x1
  EXPECT_TRUE(DeleteDC(dc));
}

// A selection holds its object until another of the kind replaces it or the DC goes. The brush
// takes the first way out, the font and bitmap the second, so DeleteDC has to come before their
// DeleteObject.
TEST_F(ObjectsTest, SelectedObjectsCannotBeDeletedUntilReleased) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBRUSH brush = CreateSolidBrush(RGB(9, 9, 9));
  HFONT font = make_font(-10);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 4, 4);
  HGDIOBJ old_brush = SelectObject(dc, brush);
  SelectObject(dc, font);
  SelectObject(dc, bitmap);

  EXPECT_FALSE(DeleteObject(brush));
  EXPECT_FALSE(DeleteObject(font));
  EXPECT_FALSE(DeleteObject(bitmap));
  // Still alive and usable after the refusal.
  RECT all{0, 0, 4, 4};
  EXPECT_TRUE(FillRect(dc, &all, brush));

  SelectObject(dc, old_brush);
  EXPECT_TRUE(DeleteObject(brush));
  EXPECT_TRUE(DeleteDC(dc));  // releases the font and the bitmap
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_TRUE(DeleteObject(bitmap));

  // The refusals above may have left an error code. Clearing it ties the code read below to this
  // second deletion of the bitmap.
  SetLastError(0);
  EXPECT_FALSE(DeleteObject(bitmap));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// DeleteObject on a stock object reports success but takes nothing away: the same index gives the
// same handle afterwards, and the gray brush still paints 0x808080.
TEST_F(ObjectsTest, StockObjectsSurviveDeletion) {
  for (int index : {WHITE_BRUSH, LTGRAY_BRUSH, GRAY_BRUSH, DKGRAY_BRUSH, BLACK_BRUSH, NULL_BRUSH,
                    SYSTEM_FONT}) {
    HGDIOBJ object = GetStockObject(index);
    ASSERT_NE(object, nullptr) << index;
    EXPECT_TRUE(DeleteObject(object)) << index;
    EXPECT_EQ(GetStockObject(index), object) << index;
  }
  HDC dc = make_dc(2, 1);
  RECT all{0, 0, 2, 1};
  EXPECT_TRUE(FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
  EXPECT_EQ(pixels(dc).pixel(1, 0), 0x808080u);
  // An index that has no stock object here gives null, and so does a negative one.
  EXPECT_EQ(GetStockObject(6), nullptr);
  EXPECT_EQ(GetStockObject(-1), nullptr);
}

// Two DCs can't draw into one bitmap. The second selection is refused with
// ERROR_INVALID_PARAMETER, not ERROR_INVALID_HANDLE, because the handle itself is good and only
// its use is wrong.
TEST_F(ObjectsTest, ABitmapLivesInOneDcAtATime) {
  HDC first = CreateCompatibleDC(nullptr);
  HDC second = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(first, 3, 3);
  ASSERT_NE(SelectObject(first, bitmap), nullptr);
  SetLastError(0);
  EXPECT_EQ(SelectObject(second, bitmap), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_NE(SelectObject(first, bitmap), nullptr);  // again into its own DC is fine
}

TEST_F(ObjectsTest, HandlesAreMultiplesOfFourAndNeverReused) {
  HBRUSH first = CreateSolidBrush(0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 4, 0u);
  // The deletion must succeed for the rest to mean anything: two live brushes would differ in
  // their handles anyway.
  ASSERT_TRUE(DeleteObject(first));
  HBRUSH second = CreateSolidBrush(0);
  EXPECT_NE(second, first);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(second) % 4, 0u);
  // The stale handle stays dead rather than naming the new brush.
  HDC dc = make_dc(1, 1);
  RECT all{0, 0, 1, 1};
  EXPECT_EQ(FillRect(dc, &all, first), 0);
}

TEST_F(ObjectsTest, WrongKindsOfHandleFailCleanly) {
  HDC dc = make_dc(4, 4);
  HBRUSH brush = CreateSolidBrush(0);
  HFONT font = make_font(-10);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 2, 2);
  HBRUSH deleted = CreateSolidBrush(0);
  DeleteObject(deleted);
  HDC as_dc_brush = reinterpret_cast<HDC>(brush);
  // 0x1234 is a multiple of four, as real handles are, so it has to fail because no object bears
  // it and not because of its low bits.
  HGDIOBJ garbage = reinterpret_cast<HGDIOBJ>(uintptr_t{0x1234});
  RECT rect{0, 0, 2, 2};
  SIZE size;
  TEXTMETRICW metrics;

  // The calls report failure in different ways: null, 0, FALSE or CLR_INVALID. Each lambda turns
  // its own into true, so that one loop can check them all, with `call` as the label of a failed
  // check.
  struct Case {
    const char* call;
    std::function<bool()> failed;
  };
  // The lambdas capture by reference and run only in the loop below, so the handles, `rect`,
  // `size` and `metrics` must stay in scope until it ends.
  const Case cases[] = {
      {"SelectObject(brush as DC)", [&] { return SelectObject(as_dc_brush, brush) == nullptr; }},
      {"SelectObject(dc, dc)", [&] { return SelectObject(dc, dc) == nullptr; }},
      {"SelectObject(dc, garbage)", [&] { return SelectObject(dc, garbage) == nullptr; }},
      {"SelectObject(dc, deleted)", [&] { return SelectObject(dc, deleted) == nullptr; }},
      {"SelectObject(dc, null)", [&] { return SelectObject(dc, nullptr) == nullptr; }},
      {"FillRect(font as brush)",
       [&] { return FillRect(dc, &rect, reinterpret_cast<HBRUSH>(font)) == 0; }},
      {"FillRect(brush as DC)", [&] { return FillRect(as_dc_brush, &rect, brush) == 0; }},
      {"DeleteDC(bitmap)", [&] { return !DeleteDC(reinterpret_cast<HDC>(bitmap)); }},
      {"DeleteObject(dc)", [&] { return !DeleteObject(dc); }},
      {"DeleteObject(garbage)", [&] { return !DeleteObject(garbage); }},
      {"BitBlt(from brush)", [&] { return !BitBlt(dc, 0, 0, 1, 1, as_dc_brush, 0, 0, SRCCOPY); }},
      {"DrawTextW(brush as DC)", [&] { return DrawTextW(as_dc_brush, L"a", 1, &rect, 0) == 0; }},
      {"SetTextColor(brush as DC)", [&] { return SetTextColor(as_dc_brush, 0) == CLR_INVALID; }},
      {"SetBkColor(null)", [&] { return SetBkColor(nullptr, 0) == CLR_INVALID; }},
      {"SetBkMode(null)", [&] { return SetBkMode(nullptr, OPAQUE) == 0; }},
      {"GetDeviceCaps(garbage)",
       [&] { return GetDeviceCaps(static_cast<HDC>(garbage), HORZRES) == 0; }},
      {"GetTextExtentPoint32W(font as DC)",
       [&] { return !GetTextExtentPoint32W(reinterpret_cast<HDC>(font), L"a", 1, &size); }},
      {"GetTextMetricsW(bitmap as DC)",
       [&] { return !GetTextMetricsW(reinterpret_cast<HDC>(bitmap), &metrics); }},
      {"CreateCompatibleDC(brush)", [&] { return CreateCompatibleDC(as_dc_brush) == nullptr; }},
      {"CreateCompatibleBitmap(brush)",
       [&] { return CreateCompatibleBitmap(as_dc_brush, 2, 2) == nullptr; }},
  };
  for (const Case& c : cases) {
    // Without this reset, a call that failed without setting an error would pass on the code left
    // by the case before it.
    SetLastError(0);
    EXPECT_TRUE(c.failed()) << c.call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.call;
  }
  // None of that disturbed the DC.
  EXPECT_EQ(picture(pixels(dc)), "....\n....\n....\n....\n");
}

TEST_F(ObjectsTest, BadArgumentsFailWithInvalidParameter) {
  HDC dc = make_dc(2, 2);
  // The call under test runs while the arguments are evaluated, so it is over before the body
  // reads GetLastError.
  const auto expect_invalid_parameter = [](bool failed, const char* call) {
    EXPECT_TRUE(failed) << call;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << call;
  };
  RECT rect{0, 0, 2, 2};
  // The DC and the brush are good here, which leaves the null rectangle as the only reason to
  // fail. The calls below likewise spoil one argument at a time.
  expect_invalid_parameter(FillRect(dc, nullptr, CreateSolidBrush(0)) == 0, "FillRect null rect");
  expect_invalid_parameter(CreateCompatibleBitmap(dc, 0, 5) == nullptr, "bitmap width 0");
  expect_invalid_parameter(CreateCompatibleBitmap(dc, 5, -1) == nullptr, "bitmap height -1");
  expect_invalid_parameter(CreateFontIndirectW(nullptr) == nullptr, "font null");
  expect_invalid_parameter(SetBkMode(dc, 3) == 0, "SetBkMode 3");
  expect_invalid_parameter(!BitBlt(dc, 0, 0, 1, 1, dc, 0, 0, 0x00EE0086u), "BitBlt rop");
  expect_invalid_parameter(DrawTextW(dc, nullptr, 3, &rect, 0) == 0, "DrawTextW null text");
  expect_invalid_parameter(DrawTextW(dc, L"a", 1, nullptr, 0) == 0, "DrawTextW null rect");
  // A count of -1 means that the text ends at its null; other negative counts have no meaning and
  // are refused.
  expect_invalid_parameter(DrawTextW(dc, L"a", -2, &rect, 0) == 0, "DrawTextW count -2");
  expect_invalid_parameter(!GetTextExtentPoint32W(dc, L"a", 1, nullptr), "extent null size");
  expect_invalid_parameter(!GetTextMetricsW(dc, nullptr), "metrics null");
  SetLastError(0);
  // Both sides are positive, so this is a matter of size and has its own error. 65536 x 65536 is
  // 2^32 pixels, a product that wraps to 0 in 32 bits and would then look small.
  EXPECT_EQ(CreateCompatibleBitmap(dc, 1 << 16, 1 << 16), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
}

// The first call of each setter shows the default of a new DC: black text, white background,
// OPAQUE. The second shows that the first call's value was stored.
TEST_F(ObjectsTest, DcStateSettersReturnThePreviousValue) {
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_EQ(SetTextColor(dc, RGB(1, 2, 3)), RGB(0, 0, 0));
  EXPECT_EQ(SetTextColor(dc, RGB(4, 5, 6)), RGB(1, 2, 3));
  EXPECT_EQ(SetBkColor(dc, RGB(7, 8, 9)), RGB(255, 255, 255));
  EXPECT_EQ(SetBkColor(dc, 0), RGB(7, 8, 9));
  EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
  EXPECT_EQ(SetBkMode(dc, OPAQUE), TRANSPARENT);
}

// A memory DC answers for the screen GDI was installed with, 240 x 320 at 96 dpi, and not for its
// own 1x1 bitmap. A surface DC answers with the size of its surface.
TEST_F(ObjectsTest, DeviceCapsDescribeTheScreenOrTheSurface) {
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 240);
  EXPECT_EQ(GetDeviceCaps(memory, VERTRES), 320);
  EXPECT_EQ(GetDeviceCaps(memory, BITSPIXEL), 24);
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSX), 96);
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSY), 96);
  // An index that GetDeviceCaps doesn't know gives 0.
  EXPECT_EQ(GetDeviceCaps(memory, 12345), 0);

  HDC screen =
      gdi::create_surface_dc(std::make_shared<gdi::Surface>(480, 640), {0, 0}, {0, 0, 480, 640});
  EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 480);
  EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 640);
  EXPECT_TRUE(gdi::release_surface_dc(screen));
}

TEST(ObjectsScreenTest, ScreenInfoComesFromTheScope) {
  // The scope takes width, height and dpi. This test and the next use plain TEST, without the
  // fixture, so that they can install screens of their own.
  gdi::GdiScope scope({480, 640, 192});
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(memory, HORZRES), 480);
  EXPECT_EQ(GetDeviceCaps(memory, LOGPIXELSY), 192);
}

// A screen that gives no resolution is taken as 96 dpi: the system font has
// its 96-dpi size, never a size of nothing.
TEST(ObjectsScreenTest, AScreenOfNoResolutionIsTakenAs96Dpi) {
  int pixels[2];
  for (int dpi : {96, 0}) {
    gdi::GdiScope scope({240, 320, dpi});
    // The 96-dpi size goes to pixels[0] and the size at 0 dpi to pixels[1]. It is read inside the
    // loop, while the scope that sets the stock font's size is still open.
    pixels[dpi ? 0 : 1] = gdi::font_pixel_size(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)));
  }
  EXPECT_EQ(pixels[1], pixels[0]);
  // Equality alone would also hold if both sizes were 0.
  EXPECT_GT(pixels[0], 8);
}

// A bitmap may hold a 4096 x 4096 picture and no more.
TEST_F(ObjectsTest, ABitmapHoldsAtMost4096By4096Pixels) {
  HBITMAP largest = CreateCompatibleBitmap(nullptr, 4096, 4096);
  EXPECT_NE(largest, nullptr);
  DeleteObject(largest);
  // The first two are 4096 pixels over the limit of 16,777,216. The third is over by a single
  // pixel although it is only one wide, so the product of the sides has to be checked.
  for (SIZE size : {SIZE{4096, 4097}, SIZE{4097, 4096}, SIZE{1, 4096 * 4096 + 1}}) {
    SetLastError(0);
    EXPECT_EQ(CreateCompatibleBitmap(nullptr, size.cx, size.cy), nullptr) << size.cx;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  }
}

TEST_F(ObjectsTest, SurfaceDcDrawsAtItsOriginWithinItsClip) {
  auto screen = std::make_shared<gdi::Surface>(8, 4, 0xFFFFFF);
  // A window at (2,1) whose visible part is the surface rectangle 3,1 - 7,3.
  HDC dc = gdi::create_surface_dc(screen, {2, 1}, {3, 1, 7, 3});
  ASSERT_NE(dc, nullptr);
  // Moved by the origin (2,1), this covers the whole surface, so the clip alone decides what turns
  // black: columns 3 to 6 of rows 1 and 2, right and bottom edges being exclusive.
  RECT everything{-100, -100, 100, 100};
  FillRect(dc, &everything, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT corner{0, 0, 2, 1};  // logical 0,0 is surface 2,1; the clip cuts column 2
  FillRect(dc, &corner, CreateSolidBrush(RGB(255, 0, 0)));
  EXPECT_EQ(picture(*screen),
            "........\n"
            "...r###.\n"
            "...####.\n"
            "........\n");

  // The window moved: the same DC now maps elsewhere.
  ASSERT_TRUE(gdi::set_surface_dc_view(dc, {0, 0}, {0, 3, 8, 4}));
  FillRect(dc, &everything, CreateSolidBrush(RGB(0, 0, 255)));
  // A row of the picture is 8 letters and a line break, 9 characters, so 27 skips three rows and
  // leaves the last, the only one inside the new clip.
  EXPECT_EQ(picture(*screen).substr(27), "bbbbbbbb\n");

  SetLastError(0);
  EXPECT_FALSE(DeleteDC(dc));  // the window system's, not the program's
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // A surface DC keeps the surface it was made for. The error code shows that the bitmap was
  // created and then refused, since a null handle would give ERROR_INVALID_HANDLE.
  EXPECT_EQ(SelectObject(dc, CreateCompatibleBitmap(dc, 2, 2)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(gdi::release_surface_dc(dc));
  EXPECT_FALSE(gdi::release_surface_dc(dc));
  // A memory DC ends with DeleteDC and a surface DC with release_surface_dc; neither function
  // accepts the other's kind.
  EXPECT_FALSE(gdi::release_surface_dc(CreateCompatibleDC(nullptr)));
  EXPECT_EQ(gdi::create_surface_dc(nullptr, {0, 0}, {0, 0, 1, 1}), nullptr);
}

TEST(ObjectsUninstalledTest, CallsFailWithoutAnInstalledGdi) {
  // No GdiScope may be open here, or the calls below would reach a working GDI and the test would
  // prove nothing.
  ASSERT_FALSE(gdi::installed());
  RECT rect{0, 0, 1, 1};
  SetLastError(0);
  EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_EQ(FillRect(nullptr, &rect, nullptr), 0);
  EXPECT_EQ(DrawTextW(nullptr, L"x", 1, &rect, 0), 0);
  EXPECT_EQ(GetStockObject(WHITE_BRUSH), nullptr);
  // The surface and the rectangle are valid, so only the lack of an installed GDI can make this
  // null.
  EXPECT_EQ(gdi::create_surface_dc(std::make_shared<gdi::Surface>(1, 1), {0, 0}, rect), nullptr);
  EXPECT_EQ(gdi::surface_of(nullptr), nullptr);
  EXPECT_TRUE(SetRect(&rect, 1, 2, 3, 4));  // the RECT helpers need no GDI
}

}  // namespace
}  // namespace gdi_test
