#!/usr/bin/env python3
"""scripts/mutants.py: the faults it makes of a C++ text, and where it
makes none (comments, strings, character literals, preprocessor lines,
assertions); and a fault found again in a file edited since."""
import os
import random
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts"))
import mutants  # noqa: E402

TEXT = r'''#include <vector>
#define LIMIT(a) (a < 3 ? f(a) : 0)
// if (a < b) drop(me);
int f(int a) {
  const char* s = "if (x < 2) g(1);";
  char c = '<';
  auto r = R"(a < b)";
  /* while (a != 7) */
  if (a < 10 && !check(a, 2)) log(a);
  else g(0x1F);
  while (a >= 0) a = step(a);
  assert(a < 5);
  return a == 1 ? 2 : 010;
}
'''


def faults(text):
    starts = mutants.line_starts(text)
    return [(mutants.position(starts, start)[0], op, text[start:end], to)
            for start, end, to, op in mutants.candidates(text, random.Random(1))]


class Mutants(unittest.TestCase):
    def test_each_operator_on_code_and_nothing_elsewhere(self):
        found = faults(TEXT)
        self.assertEqual({line for line, *_ in found}, {9, 10, 11, 13})
        self.assertIn((9, "negate", "a < 10 && !check(a, 2)", "!(a < 10 && !check(a, 2))"), found)
        self.assertIn((9, "flip", "<", ">"), found)
        self.assertIn((9, "loosen", "<", "<="), found)
        self.assertIn((9, "ignore", "!check(a, 2)", "((void)check(a, 2), false)"), found)
        self.assertIn((9, "drop", "log(a);", "{}"), found)
        self.assertIn((10, "drop", "g(0x1F);", "{}"), found)
        self.assertIn((11, "ignore", "a = step(a)", "(void)step(a)"), found)
        self.assertIn((13, "flip", "==", "!="), found)
        constants = {(line, was, to) for line, op, was, to in found if op == "constant"}
        moved = {was: to for line, was, to in constants}
        self.assertIn(moved["0x1F"], ("0x20", "0x1e"))
        self.assertIn(moved["010"], ("011", "07"))  # octal stays octal
        self.assertEqual(moved["0"], "1")  # 0 only moves up

    def test_a_fault_is_found_again_after_lines_came_and_went(self):
        text = "int f(int a) {\n  return a < 3;\n}\n"
        (start, end, to, op), *_ = mutants.candidates(text, random.Random(1))
        starts = mutants.line_starts(text)
        line, column = mutants.position(starts, start)
        listed = {"line": line, "column": column, "from": text[start:end],
                  "line_text": mutants.line_of(text, starts, start)}
        edited = "// a comment\n\n" + text
        self.assertEqual(mutants.locate(edited, listed), start + len("// a comment\n\n"))
        self.assertIsNone(mutants.locate(text.replace("a < 3", "a < 4"), listed))


if __name__ == "__main__":
    unittest.main()
