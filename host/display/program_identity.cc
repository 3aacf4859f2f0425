/*
 * Fills an identity with its fallback first and then lets two independent readers overwrite it
 * from the installed resource module, so that whatever a reader cannot decode leaves the default
 * standing.
 */
#include "program_identity.h"

#include "kernel/utf8.h"
#include "resources/icon.h"
#include "resources/module.h"
#include "resources/version.h"

namespace host {
namespace {

// Stops at the first version resource that decodes, even if it holds neither text. Within it, a
// later string table overrides an earlier one.
void read_version(const resources::Module& module, ProgramIdentity& identity) {
  for (const resources::Entry& entry : module.entries()) {
    if (!entry.type.is_ordinal || entry.type.ordinal != resources::kTypeVersion) continue;
    auto version = resources::decode_version(entry.data);
    if (!version) continue;
    for (const auto& table : version->string_tables) {
      if (const std::wstring* name = table.find(L"FileDescription"); name && !name->empty())
        identity.name = kernel::narrow(*name);
      if (const std::wstring* text = table.find(L"ProductVersion"); text && !text->empty())
        identity.version = kernel::narrow(*text);
    }
    return;
  }
}

void read_icon(const resources::Module& module, ProgramIdentity& identity) {
  for (const resources::Entry& entry : module.entries()) {
    if (!entry.type.is_ordinal || entry.type.ordinal != resources::kTypeGroupIcon) continue;
    auto group = resources::decode_icon_group(entry.data);
    if (!group) continue;
    const resources::IconGroupEntry* best = nullptr;
    // Compares areas, and the first of equals stays: 48 by 48 (2304) replaces 32 by 32 (1024), a
    // second 48 by 48 does not.
    for (const auto& image : group.value())
      if (!best || image.width * image.height > best->width * best->height) best = &image;
    if (!best) continue;
    const resources::Entry* data = module.find(resources::kTypeIcon, best->id);
    if (!data) continue;
    auto image = resources::decode_icon_image(data->data);
    if (!image) continue;
    // Set together and only after a successful decode, so a failed image leaves no size behind.
    identity.icon_width = image->width;
    identity.icon_height = image->height;
    identity.icon_pixels = std::move(image->pixels);
    return;
  }
}

}  // namespace

ProgramIdentity program_identity() {
  ProgramIdentity identity;
  identity.name = "kestrune";
  const resources::Module* module = resources::installed_module();
  if (!module) return identity;
  read_version(*module, identity);
  read_icon(*module, identity);
  return identity;
}

}  // namespace host
