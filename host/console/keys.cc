/*
 * Maps a key name to its virtual key code, by arithmetic for one-character names and from a table
 * for longer ones.
 */
#include "keys.h"

#include "device/user.h"

namespace host {
namespace {

struct Named {
  std::string_view name;
  int key;
};

constexpr Named kNamedKeys[] = {
    {"enter", VK_RETURN},   {"escape", VK_ESCAPE}, {"tab", VK_TAB},   {"space", VK_SPACE},
    {"backspace", VK_BACK}, {"delete", VK_DELETE}, {"left", VK_LEFT}, {"right", VK_RIGHT},
    {"up", VK_UP},          {"down", VK_DOWN},     {"home", VK_HOME}, {"end", VK_END},
    {"pageup", VK_PRIOR},   {"pagedown", VK_NEXT}, {"f1", VK_F1},     {"ctrl", VK_CONTROL},
    {"shift", VK_SHIFT},    {"alt", VK_MENU},
};

}  // namespace

std::optional<int> virtual_key(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    // 'c' gives 2 + 'A' = 0x43; its own code, 0x63, would be VK_NUMPAD3.
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= '0' && c <= '9') return c;
    // One-character names end here, so a table entry that short would never match.
    return std::nullopt;
  }
  for (const Named& named : kNamedKeys)
    if (named.name == name) return named.key;
  return std::nullopt;
}

// Written out separately from kNamedKeys: a name added there must be added here too.
const char* key_names() {
  return "a-z 0-9 enter escape tab space backspace delete left right up down home end pageup "
         "pagedown f1 ctrl shift alt";
}

}  // namespace host
