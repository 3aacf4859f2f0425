// One reply of the device console: zero or more lines, then OK or ERR.
#pragma once

#include <string>
#include <vector>

namespace host {

struct ConsoleReply {
  enum class After { nothing, quit };

  std::vector<std::string> lines;
  std::string error;  // empty: the command succeeded
  After after = After::nothing;

  bool ok() const { return error.empty(); }
  // The reply as sent: each line, then "OK" or "ERR <reason>", each ending
  // in a newline.
  std::string text() const;

  static ConsoleReply failure(std::string reason);
};

// OK, after these lines.
ConsoleReply done(std::vector<std::string> lines = {});

}  // namespace host
