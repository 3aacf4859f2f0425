/*
 * Gathers a program's name, version, menu and icon from the installed resource module. Each reader
 * walks the module's entries in order, passes over those of another type or that do not decode,
 * and settles on one that does. The fallback name is set before the readers run, so that they only
 * overwrite it.
 */
#include "program_identity.h"

#include "kernel/utf8.h"
#include "resources/icon.h"
#include "resources/menu.h"
#include "resources/module.h"
#include "resources/version.h"

namespace host {
namespace {

void read_version(const resources::Module& module, ProgramIdentity& identity) {
  for (const resources::Entry& entry : module.entries()) {
    if (!entry.type.is_ordinal || entry.type.ordinal != resources::kTypeVersion) continue;
    auto version = resources::decode_version(entry.data);
    if (!version) continue;
    // Each table is read in turn, so a later table's non-empty string replaces an earlier one's;
    // an empty string leaves the value as it was.
    for (const auto& table : version->string_tables) {
      if (const std::wstring* name = table.find(L"FileDescription"); name && !name->empty())
        identity.name = kernel::narrow(*name);
      if (const std::wstring* text = table.find(L"ProductVersion"); text && !text->empty())
        identity.version = kernel::narrow(*text);
    }
    return;
  }
}

std::vector<ProgramIcon> read_icons(const resources::Module& module) {
  for (const resources::Entry& entry : module.entries()) {
    if (!entry.type.is_ordinal || entry.type.ordinal != resources::kTypeGroupIcon) continue;
    auto group = resources::decode_icon_group(entry.data);
    if (!group) continue;
    std::vector<ProgramIcon> icons;
    for (const resources::IconGroupEntry& listed : group.value()) {
      const resources::Entry* data = module.find(resources::kTypeIcon, listed.id);
      // A listed image that is absent or does not decode is dropped alone; the rest of the group
      // still counts.
      if (!data) continue;
      auto image = resources::decode_icon_image(data->data);
      if (!image) continue;
      icons.push_back({image->width, image->height, std::move(image->pixels)});
    }
    // A group that decoded but gave no image does not end the search.
    if (!icons.empty()) return icons;
  }
  return {};
}

void read_menu(const resources::Module& module, ProgramIdentity& identity) {
  for (const resources::Entry& entry : module.entries()) {
    if (!entry.type.is_ordinal || entry.type.ordinal != resources::kTypeMenu) continue;
    auto menu = resources::decode_menu(entry.data);
    if (!menu) continue;
    for (const resources::MenuItem& top : menu.value()) {
      // Plain items at the top level are skipped; a menu without a pop-up sends the search on to
      // the next menu resource.
      if (!top.popup()) continue;
      for (const resources::MenuItem& item : top.items)
        identity.menu.push_back(
            {item.text, item.id, item.separator(),
             (item.flags & (resources::kMenuGrayed | resources::kMenuDisabled)) != 0,
             (item.flags & resources::kMenuChecked) != 0, item.popup()});
      return;
    }
  }
}

}  // namespace

ProgramIdentity program_identity() {
  ProgramIdentity identity;
  identity.name = "kestrune";
  const resources::Module* module = resources::installed_module();
  if (!module) return identity;
  read_version(*module, identity);
  read_menu(*module, identity);
  std::vector<ProgramIcon> icons = read_icons(*module);
  ProgramIcon* largest = nullptr;
  // Compared by area, strictly: 48x48 (2304) beats 32x32 (1024), and of two equal areas the first
  // listed stays.
  for (ProgramIcon& icon : icons)
    if (!largest || icon.width * icon.height > largest->width * largest->height) largest = &icon;
  if (largest) {
    identity.icon_width = largest->width;
    identity.icon_height = largest->height;
    identity.icon_pixels = std::move(largest->pixels);
  }
  return identity;
}

std::vector<ProgramIcon> program_icons() {
  const resources::Module* module = resources::installed_module();
  return module ? read_icons(*module) : std::vector<ProgramIcon>{};
}

}  // namespace host
