#include "console_reply.h"

#include <string_view>

#include "console_line.h"

namespace host {

std::string ConsoleReply::text() const {
  std::string out;
  for (const std::string& line : lines) out += reply_line(line, false) + "\n";
  out += reply_line(ok() ? std::string("OK") : "ERR " + error->message(), true) + "\n";
  return out;
}

ConsoleReply done(std::vector<std::string> lines) {
  ConsoleReply reply;
  reply.lines = std::move(lines);
  return reply;
}

ConsoleReply ConsoleReply::failure(kernel::Error error) {
  ConsoleReply reply;
  reply.error = std::move(error);
  return reply;
}

ConsoleReply ConsoleReply::mistake(std::string reason) {
  return failure(kernel::Error(ERROR_INVALID_PARAMETER, std::move(reason)));
}

kernel::Error internal_error(const std::exception& e) {
  return kernel::Error(ERROR_INVALID_DATA, std::string("internal error: ") + e.what());
}

}  // namespace host
