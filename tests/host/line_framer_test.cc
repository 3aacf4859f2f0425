#include "console/line_framer.h"

#include <gtest/gtest.h>

#include "console/console_line.h"

namespace host {
namespace {

// What a framer gives for bytes arriving in pieces: each line taken as
// "[text]", an over-long one as "<too long>", then "|" and what is left
// begun ("~" when a line is being skipped).
std::string framed(std::initializer_list<std::string> pieces, bool end = false) {
  LineFramer framer;
  std::string out;
  for (const std::string& piece : pieces) {
    framer.append(piece);
    while (auto line = framer.take()) out += line->too_long ? "<too long>" : "[" + line->text + "]";
  }
  if (end) {
    framer.end_input();
    while (auto line = framer.take()) out += line->too_long ? "<too long>" : "[" + line->text + "]";
  }
  const LineFramer::State& state = framer.state();
  return out + "|" + (state.skipping ? "~" : state.tail);
}

TEST(LineFramer, LinesInPiecesAndOverLongOnes) {
  const std::string limit(kMaxConsoleLine, 'a');
  const struct {
    std::initializer_list<std::string> pieces;
    bool end;
    std::string want;
  } cases[] = {
      {{"one\ntwo\n"}, false, "[one][two]|"},
      {{"o", "ne\r\n", "\n", "tw"}, false, "[one][]|tw"},
      {{"last"}, true, "[last]|"},
      {{"a\r\r\n"}, false, "[a\r]|"},
      {{limit + "\n", limit + "\r\n"}, false, "[" + limit + "][" + limit + "]|"},
      // One past the limit is too long, with its newline or without.
      {{limit + "b\n"}, false, "<too long>|"},
      {{limit + "bc"}, false, "<too long>|~"},
      // A carriage return may still come right after the limit.
      {{limit + "\r"}, false, "|" + limit + "\r"},
      // Known too long before its end, once; the rest up to its newline goes.
      {{limit, "bc", std::string(100000, 'd'), "d\nnext\n"}, false, "<too long>[next]|"},
      {{limit + "bc", "rest"}, true, "<too long>|"},
      {{limit + "bc\nafter"}, true, "<too long>[after]|"},
  };
  for (const auto& c : cases) EXPECT_EQ(framed(c.pieces, c.end), c.want) << c.want;
}

// Lines wait in order until taken, an over-long one in its place; the
// state carries them, and the skipping, to another framer.
TEST(LineFramer, StateCarriesEverythingInOrder) {
  LineFramer framer;
  EXPECT_FALSE(framer.unfinished());
  framer.append("first\n" + std::string(kMaxConsoleLine + 2, 'x'));
  EXPECT_TRUE(framer.has_line());
  EXPECT_FALSE(framer.unfinished()) << "complete lines wait for their turn";
  EXPECT_EQ(framer.buffered(), 5u);
  LineFramer next(framer.state());
  EXPECT_EQ(next.state(), framer.state());
  EXPECT_EQ(next.buffered(), 5u);
  next.append("xxx\nthird\nhalf");
  EXPECT_EQ(next.take(), (LineFramer::Line{"first", false}));
  EXPECT_EQ(next.take(), (LineFramer::Line{"", true}));
  EXPECT_EQ(next.take(), (LineFramer::Line{"third", false}));
  EXPECT_EQ(next.take(), std::nullopt);
  EXPECT_TRUE(next.unfinished());
  EXPECT_EQ(next.buffered(), 0u);
}

}  // namespace
}  // namespace host
