// Dialog units, and the calls on a dialog's controls, on one thread.
#include "platform/dialogs/fixture.h"

#include "dialogs/dialog.h"

namespace dialogs_test {
namespace {

// Checks the arithmetic that turns dialog units into pixels, and the calls that reach a control
// through its parent and id. The unit test works on fonts alone; the others use a plain window
// holding an edit field and a check box, since the item calls need a parent with children and not
// a real dialog. Everything happens on the test thread, so a call's result can be checked on the
// next line without settling the clock.
TEST(DialogUnits, ConvertThroughTheDialogFont) {
  // Declared first, so it is still in place while the fonts are made, measured and deleted.
  gdi::GdiScope small({240, 320, 96});
  const dialogs::DialogFont qvga = dialogs::make_dialog_font(true, 8, 0, false, L"System", 96);
  EXPECT_TRUE(qvga.owned);
  const dialogs::DialogFont vga = dialogs::make_dialog_font(true, 8, 0, false, L"System", 192);
  // With no font asked for, the result refers to the system font and is not owned, so it is not
  // among those deleted at the end.
  const dialogs::DialogFont system = dialogs::make_dialog_font(false, 0, 0, false, L"", 96);
  EXPECT_FALSE(system.owned);
  // 8 points: an 11-pixel em at 96 dpi, 21 at 192 (SYSTEM_FONT is 12);
  // the system face, Liberation Sans, gives these base units.
  EXPECT_EQ(gdi::font_pixel_size(qvga.handle), 11);
  // A point is 1/72 inch: 8 * 96 / 72 = 10.67 gives 11, and 8 * 192 / 72 = 21.33 gives 21.
  EXPECT_EQ(gdi::font_pixel_size(vga.handle), 21);
  struct Case {
    const dialogs::DialogFont* font;
    int char_width, char_height;
  };
  for (const Case& c : {Case{&qvga, 6, 13}, Case{&vga, 12, 25}, Case{&system, 7, 14}}) {
    EXPECT_EQ(c.font->char_width, c.char_width);
    EXPECT_EQ(c.font->char_height, c.char_height);
  }
  // Pixels: x * width / 4 and y * height / 8, halves away from zero; for
  // the 6 x 13 (96 dpi) and 12 x 25 (192 dpi) fonts.
  struct Units {
    int units, qvga_x, qvga_y, vga_x, vga_y;
  };
  // 7 units across at width 6 are 10.5, so 11; -3 units are -4.5, so -5. Cutting off the fraction
  // would give 10 and -4, which is what the odd and negative rows guard against.
  const Units table[] = {{0, 0, 0, 0, 0},        {1, 2, 2, 3, 3},           {2, 3, 3, 6, 6},
                         {4, 6, 7, 12, 13},      {7, 11, 11, 21, 22},       {14, 21, 23, 42, 44},
                         {50, 75, 81, 150, 156}, {187, 281, 304, 561, 584}, {-3, -5, -5, -9, -9},
                         {-4, -6, -7, -12, -13}};
  for (const Units& u : table) {
    EXPECT_EQ(dialogs::units_to_x(u.units, qvga), u.qvga_x) << u.units;
    EXPECT_EQ(dialogs::units_to_y(u.units, qvga), u.qvga_y) << u.units;
    EXPECT_EQ(dialogs::units_to_x(u.units, vga), u.vga_x) << u.units;
    EXPECT_EQ(dialogs::units_to_y(u.units, vga), u.vga_y) << u.units;
  }
  DeleteObject(qvga.handle);
  DeleteObject(vga.handle);
}

class Items : public Device {
 protected:
  // For a child window the menu argument carries the control id: 5 for the edit field, 6 for the
  // check box. The check box is not visible, which the lookups and its check state do not depend
  // on.
  Items() {
    dialog_ = plain_window();
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 4, 4, 100, 18,
                            dialog_, reinterpret_cast<HMENU>(5), nullptr, nullptr);
    check_ = CreateWindowExW(0, L"BUTTON", L"On", WS_CHILD | BS_AUTOCHECKBOX, 4, 30, 100, 18,
                             dialog_, reinterpret_cast<HMENU>(6), nullptr, nullptr);
  }
  HWND dialog_, edit_, check_;
};

TEST_F(Items, GetDlgItemIntReadsDecimalNumbers) {
  struct Case {
    const wchar_t* text;
    BOOL is_signed;
    UINT value;
    BOOL ok;
  };
  // Blanks around the number are accepted, but not inside it, and trailing letters spoil the whole
  // text. The rows near the limits sit on both sides of the 32-bit ranges; negative values come
  // back as their unsigned bit pattern.
  const Case cases[] = {
      {L"20", FALSE, 20, TRUE},
      {L"  7 ", FALSE, 7, TRUE},
      {L"4294967295", FALSE, 4294967295u, TRUE},
      {L"4294967296", FALSE, 0, FALSE},  // too large
      {L"-5", FALSE, 0, FALSE},  // no sign when unsigned
      {L"-5", TRUE, static_cast<UINT>(-5), TRUE},
      {L"2147483647", TRUE, 2147483647u, TRUE},
      {L"2147483648", TRUE, 0, FALSE},
      {L"-2147483648", TRUE, 0x80000000u, TRUE},
      {L"12ab", FALSE, 0, FALSE},
      {L"abc", TRUE, 0, FALSE},
      {L"", FALSE, 0, FALSE},
      {L"-", TRUE, 0, FALSE},
      {L"1 2", FALSE, 0, FALSE},
  };
  for (const Case& c : cases) {
    SetWindowTextW(edit_, c.text);
    // 99 is neither TRUE nor FALSE, so the check below passes only if the call writes the flag in
    // both outcomes.
    BOOL ok = 99;
    EXPECT_EQ(GetDlgItemInt(dialog_, 5, &ok, c.is_signed), c.value) << "case " << (&c - cases);
    EXPECT_EQ(ok, c.ok);
    // Without the flag a failure looks the same as a field holding 0.
    EXPECT_EQ(GetDlgItemInt(dialog_, 5, nullptr, c.is_signed), c.value);  // no flag asked for
  }
  BOOL ok = TRUE;
  EXPECT_EQ(GetDlgItemInt(dialog_, 77, &ok, FALSE), 0u);  // no such control
  EXPECT_FALSE(ok);
}

TEST_F(Items, SetDlgItemIntWritesSignedOrUnsigned) {
  struct Case {
    UINT value;
    BOOL is_signed;
    const wchar_t* text;
  };
  // The same 32 bits are written as 4294967295 or as -1, depending on the flag.
  const Case cases[] = {{20, FALSE, L"20"},
                        {static_cast<UINT>(-1), FALSE, L"4294967295"},
                        {static_cast<UINT>(-1), TRUE, L"-1"},
                        {0, TRUE, L"0"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(SetDlgItemInt(dialog_, 5, c.value, c.is_signed));
    EXPECT_EQ(text(edit_), c.text);
  }
  EXPECT_FALSE(SetDlgItemInt(dialog_, 77, 1, FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
}

TEST_F(Items, ItemsByIdTextAndCheckBoxes) {
  EXPECT_EQ(GetDlgItem(dialog_, 6), check_);
  EXPECT_EQ(GetDlgCtrlID(check_), 6);
  EXPECT_EQ(GetDlgItem(dialog_, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
  EXPECT_EQ(GetDlgItem(nullptr, 6), nullptr);
  // A bad parent and a missing id are told apart by the error code, though both return null.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_TRUE(SetDlgItemTextW(dialog_, 5, L"hello"));
  wchar_t buffer[4];
  // Four characters hold three letters and the terminator; the returned count leaves the
  // terminator out.
  EXPECT_EQ(GetDlgItemTextW(dialog_, 5, buffer, 4), 3u);
  EXPECT_STREQ(buffer, L"hel");
  EXPECT_EQ(GetDlgItemTextW(dialog_, 9, buffer, 4), 0u);
  // The buffer still held "hel", so this shows that a missing control empties it.
  EXPECT_STREQ(buffer, L"");
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 6), static_cast<UINT>(BST_UNCHECKED));
  EXPECT_TRUE(CheckDlgButton(dialog_, 6, BST_CHECKED));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 6), static_cast<UINT>(BST_CHECKED));
  EXPECT_EQ(SendDlgItemMessageW(dialog_, 6, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(CheckDlgButton(dialog_, 9, BST_CHECKED));
  // A missing box reads as unchecked; the FALSE from CheckDlgButton is what reveals that it does
  // not exist.
  EXPECT_EQ(IsDlgButtonChecked(dialog_, 9), static_cast<UINT>(BST_UNCHECKED));
  // Not a dialog's window: the dialog calls refuse it, and it is no
  // dialog for IsDialogMessageW's purposes beyond its own children.
  EXPECT_FALSE(EndDialog(dialog_, 1));
  MSG msg{edit_, WM_NULL, 0, 0, 0, {0, 0}};
  // The message is for the edit field, a child of this window, so it is taken. The desktop window
  // is not a child, and its message is left to the caller.
  EXPECT_TRUE(IsDialogMessageW(dialog_, &msg));
  msg.hwnd = GetDesktopWindow();
  EXPECT_FALSE(IsDialogMessageW(dialog_, &msg));
  EXPECT_FALSE(IsDialogMessageW(dialog_, nullptr));
}

}  // namespace
}  // namespace dialogs_test
