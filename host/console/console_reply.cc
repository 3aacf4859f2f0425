/*
 * Builds replies and renders them as text, passing each line through reply_line so that one stored
 * line stays one line when sent.
 */
#include "console_reply.h"

#include <string_view>

#include "console_line.h"

namespace host {

std::string ConsoleReply::text() const {
  std::string out;
  for (const std::string& line : lines) out += reply_line(line, false) + "\n";
  out += reply_line(ok() ? std::string("OK") : "ERR " + error, true) + "\n";
  return out;
}

ConsoleReply done(std::vector<std::string> lines) {
  ConsoleReply reply;
  reply.lines = std::move(lines);
  return reply;
}

ConsoleReply ConsoleReply::failure(std::string reason) {
  ConsoleReply reply;
  // ok() takes an empty error for success, so a failure must carry some text.
  reply.error = reason.empty() ? "failed" : std::move(reason);
  return reply;
}

}  // namespace host
