// What a desktop shows of the program: its name, version, icon and menu,
// read from the program's installed resources (the version's
// FileDescription and ProductVersion, the first icon group's largest
// image, the first menu's first pop-up: the indicator's Options menu).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// An item of the program's menu, as its resource has it.
struct ProgramMenuItem {
  std::wstring text;  // with its mnemonic marks ("&Quit"); empty for a separator
  unsigned command = 0;  // 0 for separators and pop-ups
  bool separator = false;
  bool grayed = false;  // grayed or disabled
  bool checked = false;
  bool popup = false;  // a pop-up of its own (not offered on the desktop)
  bool operator==(const ProgramMenuItem&) const = default;
};

struct ProgramIdentity {
  std::string name;  // "kestrune" when the resources do not say
  std::string version;  // "2.1.0.0"; empty when they do not say
  // 0xAARRGGBB, row by row from the top, straight alpha; empty without an icon.
  int icon_width = 0;
  int icon_height = 0;
  std::vector<uint32_t> icon_pixels;
  std::vector<ProgramMenuItem> menu;  // empty when the resources have none
};

// Reads the installed module; with none (or a part that does not decode)
// the fallbacks above. Any thread, while the module stays installed.
ProgramIdentity program_identity();

// Every image of the program's icon (its first icon group that decodes),
// in the group's order; empty without one. Any thread, as above.
struct ProgramIcon {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // as ProgramIdentity::icon_pixels
};
std::vector<ProgramIcon> program_icons();

}  // namespace host
