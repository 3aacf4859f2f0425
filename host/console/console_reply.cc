#include "console_reply.h"

#include <string_view>

namespace host {

std::string ConsoleReply::text() const {
  // A reply line never holds a line break of its own: that would end it.
  const auto put = [](std::string& out, std::string_view line) {
    for (const char c : line) out += (c == '\n' || c == '\r') ? ' ' : c;
    out += '\n';
  };
  std::string out;
  for (const std::string& line : lines) put(out, line);
  put(out, ok() ? std::string("OK") : "ERR " + error);
  return out;
}

ConsoleReply done(std::vector<std::string> lines) {
  ConsoleReply reply;
  reply.lines = std::move(lines);
  return reply;
}

ConsoleReply ConsoleReply::failure(std::string reason) {
  ConsoleReply reply;
  reply.error = reason.empty() ? "failed" : std::move(reason);
  return reply;
}

}  // namespace host
