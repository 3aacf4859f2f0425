"""The mutants of scripts/mutate: single-point faults of the kinds real
bugs are, found in C++ source by a small lexer (comments, strings and
preprocessor lines are never touched) and a fixed set of operators:

    flip      a comparison turned around: < and >, <= and >=, == and !=
    loosen    a comparison's edge moved: < and <=, > and >=
    drop      a call statement dropped: `f(x);` becomes `{}`
    constant  an integer literal moved by one (0 up, others up or down)
    negate    an if or while condition negated: `if (!(c))`
    ignore    a call's result ignored: `x = f();` becomes `(void)f();`,
              `!f()` in a condition becomes `((void)f(), false)`

A mutant is a span of one file replaced: (start, end, to). Its line and
column, with the line's text, locate it again in a file edited since.
"""
import bisect
import re

OPERATORS = ("flip", "loosen", "drop", "constant", "negate", "ignore")

FLIPPED = {"<": ">", ">": "<", "<=": ">=", ">=": "<=", "==": "!=", "!=": "=="}
LOOSENED = {"<": "<=", "<=": "<", ">": ">=", ">=": ">"}
KEYWORDS = {
    "return", "if", "else", "for", "while", "do", "switch", "case", "default", "break",
    "continue", "goto", "delete", "new", "throw", "using", "typedef", "namespace", "template",
    "struct", "class", "union", "enum", "static_assert", "assert", "sizeof", "co_return",
    "co_await", "co_yield", "operator", "decltype", "alignof",
}
# Lines whose faults no build of ours runs: assertions (NDEBUG in the
# optimised builds) and compile-time checks.
SKIPPED_LINE = re.compile(r"\b(assert|static_assert)\s*\(")

COMPARISON = re.compile(r"(?<= )(<=|>=|==|!=|<|>)(?= )")
LITERAL = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|[0-9][0-9']*)([uUlLzZ]*)(?![\w.'])")
CONDITION = re.compile(r"\b(if|while)\s*\(")
NAME = re.compile(r"[A-Za-z_]\w*")


def code_mask(text):
    """For each character of `text`, whether it is code: false in comments,
    string and character literals and preprocessor lines."""
    mask = bytearray(b"\x01") * len(text)
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            j = i
            while j < n and not (text[j] == "\n" and text[j - 1] != "\\"):
                j += 1
            mask[i:j] = bytes(j - i)
            i = j
            continue
        if c == "\n":
            line_start = True
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            open_paren = text.find("(", i)
            delimiter = ")" + text[i + 2:open_paren] + '"'
            j = text.find(delimiter, open_paren)
            j = n if j < 0 else j + len(delimiter)
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        mask[i:j] = bytes(j - i)
        i = j
    return mask


def matching(text, mask, start):
    """The index just past the bracket that closes the one at `start`,
    or -1."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    stack = []
    for i in range(start, len(text)):
        if not mask[i]:
            continue
        c = text[i]
        if c in pairs:
            stack.append(pairs[c])
        elif c in ")]}":
            if not stack or stack.pop() != c:
                return -1
            if not stack:
                return i + 1
    return -1


def skip_space(text, i):
    while i < len(text) and text[i] in " \t\n":
        i += 1
    return i


def postfix_call(text, mask, i):
    """If a call expression starts at `i` (a name, then members, scopes and
    calls, ending in a call), the index just past it; else -1."""
    name = NAME.match(text, i)
    if not name or name.group() in KEYWORDS or not mask[i]:
        return -1
    j = name.end()
    ends_in_call = False
    while j < len(text):
        if text.startswith("::", j) or text[j] == ".":
            step = 2 if text[j] == ":" else 1
            name = NAME.match(text, j + step)
            if not name:
                return -1
            j, ends_in_call = name.end(), False
        elif text.startswith("->", j):
            name = NAME.match(text, j + 2)
            if not name:
                return -1
            j, ends_in_call = name.end(), False
        elif text[j] in "([" and mask[j]:
            end = matching(text, mask, j)
            if end < 0:
                return -1
            j, ends_in_call = end, text[j] == "("
        else:
            break
    return j if ends_in_call else -1


def statement_starts(text, mask):
    """Where statements may start: the first code of a line, and just past
    the condition of an if, while or for, or an else, on the same line."""
    for line in re.finditer(r"^[ \t]*(?=\S)", text, re.M):
        yield line.end()
    for m in re.finditer(r"\b(if|while|for)\s*\(", text):
        if mask[m.start()]:
            end = matching(text, mask, m.end() - 1)
            if end > 0:
                yield skip_space(text, end)
    for m in re.finditer(r"\belse\b", text):
        if mask[m.start()]:
            yield skip_space(text, m.end())


def candidates(text, rng):
    """Every mutant of `text`, as (start, end, to, operator), in order."""
    mask = code_mask(text)
    found = []

    def add(start, end, to, operator):
        found.append((start, end, to, operator))

    for m in COMPARISON.finditer(text):
        if mask[m.start()]:
            add(m.start(), m.end(), FLIPPED[m.group()], "flip")
            if m.group() in LOOSENED:
                add(m.start(), m.end(), LOOSENED[m.group()], "loosen")
    for m in LITERAL.finditer(text):
        if mask[m.start()]:
            digits = m.group(1).replace("'", "")
            base = 16 if digits[:2].lower() == "0x" else 8 if digits[0] == "0" and len(digits) > 1 else 10
            value = int(digits, base)
            moved = value + 1 if value == 0 or rng.random() < 0.5 else value - 1
            digits = {16: hex, 8: lambda v: "0" + format(v, "o"), 10: str}[base](moved)
            add(m.start(1), m.end(1), digits, "constant")
    for m in CONDITION.finditer(text):
        if not mask[m.start()] or text.startswith("constexpr", m.end()):
            continue
        end = matching(text, mask, m.end() - 1)
        if end < 0:
            continue
        inner = text[m.end():end - 1]
        # `if (init; condition)`: the condition is what follows the ';'.
        semicolon = max(inner.rfind(";"), -1) + 1
        start = m.end() + semicolon
        start = skip_space(text, start)
        add(start, end - 1, "!(" + text[start:end - 1] + ")", "negate")
        for bang in re.finditer(r"!(?!=)", inner):
            at = m.end() + bang.start()
            call_end = postfix_call(text, mask, at + 1)
            # A call with arguments: a step that can fail, not an accessor
            # such as `!name.empty()`.
            if mask[at] and call_end > 0 and not text.endswith("()", 0, call_end):
                add(at, call_end, f"((void){text[at + 1:call_end]}, false)", "ignore")
    # A class's constructor declared in its body reads as a call.
    classes = set(re.findall(r"\b(?:class|struct)\s+(\w+)", text))
    for start in sorted(set(statement_starts(text, mask))):
        if start >= len(text) or not mask[start]:
            continue
        name = NAME.match(text, start)
        if not name or name.group() in classes:
            continue
        call_end = postfix_call(text, mask, start)
        if call_end > 0 and text.startswith(";", call_end):
            add(start, call_end + 1, "{}", "drop")
            continue
        # NAME = CALL; with NAME a plain lvalue (no declaration: no space
        # before the '=').
        lvalue = re.compile(r"[\w.\->\[\]*]+ = ").match(text, start)
        if lvalue and name.group() not in KEYWORDS:
            call_start = lvalue.end()
            call_end = postfix_call(text, mask, call_start)
            if call_end > 0 and text.startswith(";", call_end):
                add(start, call_end, "(void)" + text[call_start:call_end], "ignore")
    lines = line_starts(text)
    found = [f for f in found if not SKIPPED_LINE.search(line_of(text, lines, f[0]))]
    return sorted(set(found))


def line_starts(text):
    return [0] + [m.end() for m in re.finditer("\n", text)]


def line_of(text, starts, offset):
    """The text of the line holding `offset`."""
    index = bisect.bisect_right(starts, offset) - 1
    end = text.find("\n", starts[index])
    return text[starts[index]:end if end >= 0 else len(text)]


def position(starts, offset):
    """1-based (line, column) of `offset`."""
    index = bisect.bisect_right(starts, offset) - 1
    return index + 1, offset - starts[index] + 1


def locate(text, mutant):
    """The offset of `mutant` (a listed dict) in `text`: at its line and
    column, or at the nearest line of the same text (lines came or went
    since the list was made); None when it is not there."""
    starts = line_starts(text)
    want = mutant["line"] - 1
    order = sorted(range(len(starts)), key=lambda i: abs(i - want))[:400]
    for index in order:
        end = text.find("\n", starts[index])
        line = text[starts[index]:end if end >= 0 else len(text)]
        if line != mutant["line_text"]:
            continue
        offset = starts[index] + mutant["column"] - 1
        if text.startswith(mutant["from"], offset):
            return offset
    return None
