// The device console's "storage" commands.
#include "storage/storage.h"

namespace storage {
namespace {

constexpr const char* kUsage =
    "usage: storage list | storage card add NAME TOTAL_KB FREE_KB | storage card remove NAME";

}  // namespace

// Each branch tests the word count before indexing, so an empty or incomplete command falls
// through to the usage text.
ConsoleReply console_command(Storage& storage, const std::vector<std::string>& words) {
  ConsoleReply reply;
  if (words.size() == 1 && words[0] == "list") {
    reply.lines = storage.list();
  } else if (words.size() == 5 && words[0] == "card" && words[1] == "add") {
    uint64_t total_kb = 0, free_kb = 0;
    // Both sizes are parsed before add_card is called, so a bad second size leaves the storage
    // unchanged.
    if (!parse_card_size(words[3], &total_kb) || !parse_card_size(words[4], &free_kb))
      reply.error = "sizes are whole numbers of KB";
    else
      reply.error = storage.add_card(words[2], total_kb, free_kb);
  } else if (words.size() == 3 && words[0] == "card" && words[1] == "remove") {
    // The storage's own result becomes the reply's error.
    reply.error = storage.remove_card(words[2]);
  } else {
    reply.error = kUsage;
  }
  return reply;
}

}  // namespace storage
