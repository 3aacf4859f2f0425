// The Configuration (106) and About (103) dialog templates, decoded and
// compared whole with the layouts the dialog procedures rely on: every
// control's class, id, text, style bits, place and size in dialog units,
// in template order (which is also the tab order).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "app/resources/fixture.h"
#include "resources/dialog.h"

namespace {

using namespace resources;
using app_resources_test::narrow;
using ProgramResources = app_resources_test::ProgramResources;

// Style bits, spelled out so each row of a table says what it asks for.
constexpr DWORD kPopup = 0x80000000, kCaption = 0x00C00000, kSysMenu = 0x00080000;
constexpr DWORD kModalFrame = 0x0080, kSetFont = 0x0040;
constexpr DWORD kChildVisible = 0x50000000;  // every control
constexpr DWORD kTabStop = 0x00010000, kBorder = 0x00800000;
// The low style bits are read by the control's own class, so one number can mean different things:
// 0x0003 is an automatic check box on a button but an icon on a static, and 0x0080 is scrolling in
// an edit but no prefix on a static.
constexpr DWORD kAutoCheckBox = 0x0003, kPushButton = 0x0000, kDefPushButton = 0x0001;
constexpr DWORD kNumber = 0x2000, kAutoHScroll = 0x0080, kEditCentre = 0x0001;
constexpr DWORD kTextLeft = 0x0000, kTextCentre = 0x0001, kIcon = 0x0003;
constexpr DWORD kCentreImage = 0x0200, kNoPrefix = 0x0080;
constexpr DWORD kHorizontal = 0x0000, kVertical = 0x0001;
constexpr DWORD kStaticEdge = 0x00020000;  // extended
constexpr DWORD kCaptionOkButton = 0x80000000;  // extended
constexpr DWORD kNoId = 0xFFFF;  // -1 in a classic template's word

// One expected control, its fields in the order print() takes them.
struct Row {
  WORD class_ordinal;
  DWORD id;
  std::string text;  // "#N" for a resource ordinal
  int x, y, cx, cy;
  DWORD style;
  // Kept last and defaulted so that a row can stop at its style; such a row still demands that the
  // decoded extended style is zero.
  DWORD ex_style = 0;
};

// Expected rows and decoded items both pass through this one format, so the tests can compare two
// plain texts and a mismatch shows as a differing line.
std::string print(WORD class_ordinal, DWORD id, const std::string& text, int x, int y, int cx,
                  int cy, DWORD style, DWORD ex_style) {
  // A text of up to 32 characters, quotes included, gives a line of 104; the longest text here has
  // 54 characters without quotes and gives 128. snprintf would cut a line at 199, losing the style
  // fields at its end first.
  char line[200];
  std::snprintf(line, sizeof line,
                "class %04x id %5u %-32s at %3d,%3d size %3dx%-3d style %08x ex %08x\n",
                class_ordinal, id, ("\"" + text + "\"").c_str(), x, y, cx, cy, style, ex_style);
  return line;
}

std::string print(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows)
    out += print(r.class_ordinal, r.id, r.text, r.x, r.y, r.cx, r.cy, r.style, r.ex_style);
  return out;
}

// A class given by name instead of a predefined ordinal prints as 0000,
// and creation data (which neither dialog has) is reported.
std::string print(const std::vector<DialogItem>& items) {
  std::string out;
  for (const DialogItem& item : items) {
    const WORD class_ordinal = item.class_id.is_ordinal ? item.class_id.ordinal : 0;
    const std::string text =
        item.title.is_ordinal ? "#" + std::to_string(item.title.ordinal) : narrow(item.title.name);
    out += print(class_ordinal, item.id, text, item.x, item.y, item.cx, item.cy, item.style,
                 item.ex_style);
    // The overload for expected rows never writes this line, so any creation data makes the
    // comparison fail.
    if (!item.creation_data.empty()) out += "  with creation data\n";
  }
  return out;
}

// Checks what the two dialogs have in common besides their own style, caption and size: a classic
// template at 0,0 with no menu, no window class of its own and 8-point System. These are all
// EXPECTs, so one run reports every difference and the controls are still compared afterwards.
void expect_header(const DialogTemplate& d, DWORD style, DWORD ex_style, const wchar_t* caption,
                   int cx, int cy) {
  EXPECT_FALSE(d.extended);
  EXPECT_EQ(d.style, style);
  EXPECT_EQ(d.ex_style, ex_style);
  EXPECT_EQ(d.caption, caption);
  EXPECT_EQ(std::make_tuple(d.x, d.y, d.cx, d.cy), std::make_tuple(0, 0, cx, cy));
  EXPECT_FALSE(d.menu.has_value());
  EXPECT_FALSE(d.class_name.has_value());
  EXPECT_TRUE(d.has_font);
  EXPECT_EQ(d.point_size, 8);
  EXPECT_EQ(d.face, L"System");
}

TEST_F(ProgramResources, ConfigurationDialogLayout) {
  auto dialog = decode_dialog(data(kTypeDialog, 106));
  ASSERT_TRUE(dialog.ok()) << dialog.error().message();
  expect_header(dialog.value(), kPopup | kCaption | kSysMenu | kModalFrame | kSetFont, 0,
                L"Configuration", 187, 189);
  // The shared styles of the rows below. Check boxes and number fields can be tabbed to, labels
  // cannot: check comes to 0x50010003, label to 0x50000200 and number to 0x50812080.
  constexpr DWORD check = kChildVisible | kAutoCheckBox | kTabStop;
  constexpr DWORD label = kChildVisible | kTextLeft | kCentreImage;
  constexpr DWORD number = kChildVisible | kNumber | kAutoHScroll | kBorder | kTabStop;
  // Rows follow the template, not the screen: edit 1010 sits beside the log check box at y 39 but
  // comes last, so Tab reaches it after Cancel. Cancel, not OK, carries the default-button style,
  // and the scroll bars have no tab stop.
  const std::vector<Row> expected = {
      {kClassButton, 1016, "Force Reboot If Won't Sleep", 7, 29, 116, 10, check},
      {kClassButton, 1019, "Log All Events, Log size (kB)", 7, 39, 104, 10, check},
      {kClassButton, 1015, "Sleep Mode Is Enabled", 7, 18, 90, 10, check},
      {kClassStatic, kNoId, "Status Icon Location:", 7, 112, 77, 11, label},
      {kClassScrollBar, 1001, "", 88, 112, 16, 11, kChildVisible | kHorizontal},
      {kClassStatic, kNoId, "Wait Time  (sec):", 7, 99, 72, 11, label},
      {kClassEdit, 1007, "", 87, 99, 17, 12, number},
      {kClassStatic, kNoId, "Battery Threshold (%):", 7, 58, 79, 11, label},
      {kClassEdit, 1012, "", 87, 57, 17, 12, number},
      {kClassScrollBar, 1013, "", 105, 55, 17, 15, kChildVisible | kVertical},
      {kClassStatic, kNoId, "Refresh Rate (sec):", 7, 71, 74, 11, label},
      {kClassEdit, 1008, "", 87, 71, 17, 12, number},
      {kClassStatic, kNoId, "Battery mAH:", 7, 85, 57, 11, label},
      {kClassEdit, 1009, "", 71, 85, 33, 12, number | kEditCentre},
      {kClassButton, 1017, "OK", 7, 130, 50, 14, kChildVisible | kPushButton | kTabStop},
      {kClassButton, 1018, "Cancel", 66, 130, 50, 14, kChildVisible | kDefPushButton | kTabStop},
      {kClassEdit, 1010, "", 111, 39, 21, 12, number},
  };
  // Comparing the whole text also catches a missing, extra or reordered control, which a lookup by
  // id would not.
  EXPECT_EQ(print(dialog->items), print(expected));
}

TEST_F(ProgramResources, AboutDialogLayout) {
  auto dialog = decode_dialog(data(kTypeDialog, 103));
  ASSERT_TRUE(dialog.ok()) << dialog.error().message();
  // Unlike Configuration, this dialog has no system menu and an empty caption, and asks for the OK
  // button in the caption through its extended style.
  expect_header(dialog.value(), kPopup | kCaption | kModalFrame | kSetFont, kCaptionOkButton, L"",
                199, 134);
  const std::vector<Row> expected = {
      {kClassStatic, kNoId, "#102", 10, 9, 20, 20, kChildVisible | kIcon},
      {kClassStatic, kNoId, "Copyright (C) 2024\\nTarnwick, support@tarnwick.example", 21, 34, 155,
       20, kChildVisible | kTextLeft},
      {kClassStatic, kNoId, "www.tarnwick.example", 9, 57, 123, 24,
       kChildVisible | kTextCentre | kCentreImage | kNoPrefix, kStaticEdge},
      {kClassButton, 1017, "OK", 42, 88, 50, 14, kChildVisible | kPushButton | kTabStop},
  };
  EXPECT_EQ(print(dialog->items), print(expected));
}

}  // namespace
