// What a desktop shows of the program: its name, version and icon, read
// from the program's installed resources (the version's FileDescription and
// ProductVersion, the first icon group's largest image).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

struct ProgramIdentity {
  std::string name;  // "kestrune" when the resources do not say
  std::string version;  // "2.1.0.0"; empty when they do not say
  // 0xAARRGGBB, row by row from the top, straight alpha; empty without an icon.
  int icon_width = 0;
  int icon_height = 0;
  std::vector<uint32_t> icon_pixels;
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
