// The arguments of a console command, typed. Each row of the command table
// lists its parameters; the dispatcher reads a line's words into them and
// checks each before the row's handler runs, so that every mistake of one
// kind gets one message:
//   a word missing, or one too many:     "usage: NAME FORM"
//   a value its parameter does not take: "NAME: PARAM must be WHAT, not 'WORD'"
// (a first word that names a group of rows but no row gets the group's
// usage, "usage: GROUP FORM | FORM ...").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_order.h"
#include "console_line.h"
#include "device/kernel.h"

namespace host {

enum class ArgType {
  none,  // no parameter: the rest of a row's list is empty
  number,  // a decimal in [min, max] (signed when min < 0), or `also`
  text,  // any word, quoted or not
  notation,  // any word, kept as the line wrote it (a registry VALUE)
  handle,  // a window handle: "0x" and 1..16 hexadecimal digits, or a decimal; never 0
  screen_x,  // a column of the screen
  screen_y,  // a row of the screen
  date,  // YYYY-MM-DD, a real date
  time,  // HH:MM:SS, a time of day
  png_path,  // an absolute path ending in .png
  colour,  // RRGGBB, six hexadecimal digits
  key,  // a key name (keys.h)
  flag,  // its key word alone
};

struct Param {
  std::string_view name;  // as help shows it: "N", "X", "\"TEXT\"", "0|1"
  ArgType type = ArgType::none;
  int64_t min = 0;
  uint64_t max = 0;
  std::optional<uint64_t> also;  // a number outside [min, max] that is taken too
  // Non-empty: an optional pair "KEY VALUE" (a flag: "KEY" alone), which
  // may come in any order after the positional parameters, once.
  std::string_view key;
  bool optional = false;  // a positional one that may be left out (the last)
};

// A row's parameters, in order; unused places have type none.
using Params = std::array<Param, 3>;

constexpr Param number(std::string_view name, int64_t min, uint64_t max,
                       std::optional<uint64_t> also = std::nullopt) {
  return {name, ArgType::number, min, max, also, {}, false};
}
constexpr Param of(std::string_view name, ArgType type) {
  return {name, type, 0, 0, std::nullopt, {}, false};
}
constexpr Param optional(Param p) {
  p.optional = true;
  return p;
}
constexpr Param keyed(std::string_view key, Param p) {
  p.key = key;
  return p;
}
constexpr Param flag(std::string_view key) {
  return {key, ArgType::flag, 0, 0, std::nullopt, key, false};
}

// How a row is written: its name, then each parameter ("N", "[MS]",
// "[in \"TITLE\"]", "[ctrl]").
std::string form_of(std::string_view name, const Params& params);

// The local time a date and a time parameter's words name ("YYYY-MM-DD",
// "HH:MM:SS"); a field of a word not of that shape is 0.
SYSTEMTIME local_time_of(std::string_view date, std::string_view time);

// The values read, one place a parameter.
struct ArgValue {
  bool given = false;
  std::string word;  // as read (a notation's as the line wrote it)
  uint64_t number = 0;  // number (unsigned), handle, screen_x/y, colour, key
  int64_t signed_number = 0;  // number with min < 0
};

// The screen, for the screen_x and screen_y parameters.
struct ScreenSize {
  int width;
  int height;
};

// What a handler gets: the values, and what it needs to answer.
struct ConsoleArguments {
  std::string_view command;  // the row's name, e.g. "power percent"
  const Params& params;
  std::array<ArgValue, 3> values;
  const Cancellation& cancel;  // every wait of the command gives up on it
  ScreenSize screen;

  bool given(size_t i) const { return values[i].given; }
  uint64_t number(size_t i) const { return values[i].number; }
  int64_t signed_number(size_t i) const { return values[i].signed_number; }
  const std::string& text(size_t i) const { return values[i].word; }
  // The one mistake for a value parameter i does not take (for a handler
  // whose own check refuses one, as the dispatcher's do):
  // ERROR_INVALID_PARAMETER and its message.
  kernel::Error refused(size_t i) const;
};

// Reads `words` (those after the row's name) into `params`. Fails with
// ERROR_INVALID_PARAMETER and the message for the first mistake.
kernel::Result<std::array<ArgValue, 3>> read_arguments(std::string_view name, const Params& params,
                                                       const std::vector<ConsoleWord>& words,
                                                       ScreenSize screen);

}  // namespace host
