// Text from outside (a file's line, an option's value, a path, a peer's
// words) shown inside one line that a terminal or a line reader takes: a
// message on stderr, a console reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kernel {

// The most of a quote that a message shows: enough to know a line or a
// path again, never a whole runaway line.
inline constexpr size_t kExcerptBytes = 160;

// `text` with whatever could end the line or drive a terminal escaped: a
// line feed and a carriage return as \n and \r, other control characters
// (tab aside), DEL and each byte that is not UTF-8 as \xHH, the C1 controls
// and the line and paragraph separators as \u{H}. Everything else, the
// backslash included, stays as it is, so a registry path reads as typed.
std::string one_line(std::string_view text);

// True when `text` holds a control character: C0 (tab included), DEL, C1,
// or the line or paragraph separator. Bytes that are not UTF-8 are no
// characters and do not count.
bool has_control_character(std::string_view text);

// one_line of at most the first `limit` bytes of `text` (cut where a
// character starts), then "... (N more bytes)" when anything was left out.
std::string excerpt(std::string_view text, size_t limit = kExcerptBytes);

}  // namespace kernel
