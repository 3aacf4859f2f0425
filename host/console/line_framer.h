// One connection's input, split into the lines the console answers: each
// line ends at a line feed (a carriage return before it is dropped), and a
// line longer than kMaxConsoleLine is never stored: it stands in the order
// as one over-long line, known as soon as it passes the limit, and its
// bytes up to its newline are dropped as they come.
//
// This is the only place where a connection's framing state lives, so that
// it can be handed over whole across a reset (state(), LineFramer(State)).
// Not thread-safe: one connection's framer is used by one thread.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace host {

class LineFramer {
 public:
  struct Line {
    std::string text;  // without its newline; empty when too long
    bool too_long = false;
    bool operator==(const Line&) const = default;
  };

  // Everything a framer holds.
  struct State {
    std::deque<Line> lines;  // ended (or known too long), not yet taken
    std::string tail;  // the line begun after them
    bool skipping = false;  // inside an over-long line: bytes up to its newline are dropped
    bool operator==(const State&) const = default;
  };

  LineFramer() = default;
  explicit LineFramer(State state);

  // The bytes a connection received, in order.
  void append(std::string_view bytes);
  // The next line to answer, oldest first; nullopt when none has ended.
  std::optional<Line> take();
  // The peer has ended its input: a line it began and never ended is a
  // line of its own, the last (one too long already stands in the order).
  void end_input();

  // True when a line waits to be taken.
  bool has_line() const { return !state_.lines.empty(); }
  // True when no line waits and one is begun: a client that sends half a
  // line and stops is holding its place.
  bool unfinished() const {
    return state_.lines.empty() && (state_.skipping || !state_.tail.empty());
  }
  // Bytes held: the server stops reading a connection past a limit.
  size_t buffered() const { return buffered_; }

  const State& state() const { return state_; }

 private:
  void end_line();

  State state_;
  size_t buffered_ = 0;  // text of state_.lines
};

}  // namespace host
