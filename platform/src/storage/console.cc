// The device console's "storage" commands.
#include <charconv>

#include "storage/storage.h"

namespace storage {
namespace {

constexpr const char* kUsage =
    "usage: storage list | storage card add NAME TOTAL_KB FREE_KB | storage card remove NAME";

// Splits on spaces; "double quotes" keep spaces inside one word. False for
// an unclosed quote.
bool split_words(std::string_view line, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      const size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      word = line.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') word.push_back(line[i++]);
    }
    words->push_back(std::move(word));
  }
  return true;
}

bool parse_kb(const std::string& text, uint64_t* value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  return !text.empty() && error == std::errc() && stop == end;
}

}  // namespace

ConsoleReply console_command(Storage& storage, std::string_view arguments) {
  ConsoleReply reply;
  std::vector<std::string> words;
  if (!split_words(arguments, &words)) {
    reply.error = "unclosed quote";
    return reply;
  }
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
