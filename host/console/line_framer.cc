#include "line_framer.h"

#include "console_line.h"

namespace host {

LineFramer::LineFramer(State state) : state_(std::move(state)) {
  for (const Line& line : state_.lines) buffered_ += line.text.size();
}

void LineFramer::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t newline = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, newline);
    if (state_.skipping) {
      // The over-long line already stands in the order; its rest goes.
      if (newline != std::string_view::npos) state_.skipping = false;
    } else {
      state_.tail.append(piece);
      if (newline != std::string_view::npos) {
        end_line();
      } else if (state_.tail.size() > kMaxConsoleLine + 1) {
        // Past the limit even with a carriage return to come: too long
        // whatever follows, and answered as soon as it is its turn.
        state_.tail.clear();
        state_.lines.push_back({{}, true});
        state_.skipping = true;
      }
    }
    bytes.remove_prefix(newline == std::string_view::npos ? bytes.size() : newline + 1);
  }
}

void LineFramer::end_line() {
  std::string text = std::move(state_.tail);
  state_.tail.clear();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kMaxConsoleLine) {
    state_.lines.push_back({{}, true});
    return;
  }
  buffered_ += text.size();
  state_.lines.push_back({std::move(text), false});
}

std::optional<LineFramer::Line> LineFramer::take() {
  if (state_.lines.empty()) return std::nullopt;
  Line line = std::move(state_.lines.front());
  state_.lines.pop_front();
  buffered_ -= line.text.size();
  return line;
}

void LineFramer::end_input() {
  if (!state_.skipping && !state_.tail.empty()) end_line();
  state_.skipping = false;
}

}  // namespace host
