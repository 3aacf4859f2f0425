// One reply of the device console: zero or more lines, then OK or ERR.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "kernel/error.h"

namespace host {

struct ConsoleReply {
  enum class After { nothing, quit };

  std::vector<std::string> lines;
  std::optional<kernel::Error> error;  // none: the command succeeded
  After after = After::nothing;

  bool ok() const { return !error; }
  // The reply as sent: each line, then "OK" or "ERR <the error's line>",
  // each ending in a newline.
  std::string text() const;

  // ERR, with the error a module or the device gave.
  static ConsoleReply failure(kernel::Error error);
  // ERR for a line the console does not take as it is (ERROR_INVALID_PARAMETER).
  static ConsoleReply mistake(std::string reason);
};

// OK, after these lines.
ConsoleReply done(std::vector<std::string> lines = {});

// An exception a command let escape, as an error.
kernel::Error internal_error(const std::exception& e);

}  // namespace host
