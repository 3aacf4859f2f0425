// Reading one console line: checking its bytes, splitting it into words,
// and reading numbers strictly. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/error.h"

namespace host {

// The longest line the console accepts, without its newline.
constexpr size_t kMaxConsoleLine = 4096;

// One word of a console line.
struct ConsoleWord {
  std::string text;  // the word, its quotes and their escapes resolved
  std::string_view raw;  // the word as the line has it, quotes included
};

// Splits a line into words. Words are separated by spaces or tabs; a word
// in double quotes may hold spaces, and inside quotes \" and \\ stand for "
// and \ (any other backslash is kept, so registry paths need no escaping).
// Fails with ERROR_INVALID_PARAMETER and the reason on bytes that are not
// UTF-8 text (invalid sequences, NUL and other control characters) and on
// an unterminated quote. The raw views point into `line`.
kernel::Result<std::vector<ConsoleWord>> split_words(std::string_view line);

// A decimal number with no sign, no spaces and nothing after it, within
// [min, max]; nullopt otherwise.
std::optional<uint64_t> parse_unsigned(std::string_view word, uint64_t min, uint64_t max);

// 1..`max_digits` hexadecimal digits of either case and nothing else;
// nullopt otherwise.
std::optional<uint64_t> parse_hex(std::string_view digits, size_t max_digits);

// A handle: "0x" (or "0X") and 1..16 hexadecimal digits of either case,
// or a decimal; never 0. nullopt otherwise.
std::optional<uint64_t> parse_handle(std::string_view word);

// One line of a reply as sent, framing-safe: escaped as kernel::one_line
// escapes what a terminal shows (\n, \r, \xHH for a control character or
// a byte that is not UTF-8, \u{H} for a C1 control or a line or paragraph
// separator), so that a line only ends where the reply ends it whatever its
// values hold. A data line that would read as a reply's end ("OK",
// "ERR...") has its first letter escaped.
std::string reply_line(std::string_view line, bool last);

// Quotes a value for a reply line when it would not read back as one word:
// empty, or holding spaces, quotes, backslashes before quotes, or control
// characters (written as \n, \r, \t or \xHH); and when, alone on its line,
// it would read as the reply's end ("OK", or "ERR...").
std::string quote_word(std::string_view value);

}  // namespace host
