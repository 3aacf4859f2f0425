// The device console's "storage" commands.
#include <charconv>

#include "storage/storage.h"

namespace storage {
namespace {

constexpr const char* kUsage =
    "usage: storage list | storage card add NAME TOTAL_KB FREE_KB | storage card remove NAME";

bool parse_kb(const std::string& text, uint64_t* value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

ConsoleReply console_command(Storage& storage, const std::vector<std::string>& words) {
  ConsoleReply reply;
  if (words.size() == 1 && words[0] == "list") {
    reply.lines = storage.list();
  } else if (words.size() == 5 && words[0] == "card" && words[1] == "add") {
    uint64_t total_kb = 0, free_kb = 0;
    if (!parse_kb(words[3], &total_kb) || !parse_kb(words[4], &free_kb))
      reply.error = "sizes are whole numbers of KB";
    else
      reply.error = storage.add_card(words[2], total_kb, free_kb);
  } else if (words.size() == 3 && words[0] == "card" && words[1] == "remove") {
    reply.error = storage.remove_card(words[2]);
  } else {
    reply.error = kUsage;
  }
  return reply;
}

}  // namespace storage
