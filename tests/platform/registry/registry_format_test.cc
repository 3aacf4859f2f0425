// The registry file's notation over its whole input space: whatever the
// loader takes, the writer writes back so that it loads again as the same
// tree; and nesting is bounded, so no file makes the writer recurse or blow
// up.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "device/registry.h"
#include "kernel/utf8.h"
#include "registry/key_tree.h"
#include "registry/registry.h"
#include "registry/text_format.h"
#include "registry_test_util.h"

namespace {

using registry_test::read_file;
using registry_test::TempFolder;
using registry_test::write_file;

struct Tree {
  registry::Roots roots;
  Tree() {
    for (int i = 0; i < 4; ++i) {
      roots[i] = std::make_shared<registry::Key>();
      roots[i]->name = registry::kRoots[i].full;
    }
  }
};

// Loads `text` into a fresh tree; the error, or "" when it loads.
std::string parse(const std::string& text, Tree* tree) {
  const kernel::Status parsed = registry::parse_file(text, "f", tree->roots);
  return parsed ? "" : parsed.error().message();
}

// What a file may be built from: the notation's own tokens, names, and the
// characters and bytes at its edges (NUL, controls, CR, invalid UTF-8,
// surrogate and out-of-range escapes, line and paragraph separators).
const std::vector<std::string> kFragments = {
    "REGEDIT4\n",
    "\n",
    "\r\n",
    "\r",
    "[",
    "]",
    "HKCU",
    "HKEY_LOCAL_MACHINE",
    "HKU",
    "\\",
    "a",
    "B",
    "Kestrune",
    "\xc3\x9f",
    "\xc3\xa9",
    "\"",
    "=",
    "@",
    "dword:",
    "hex:",
    "hex(",
    "):",
    "7",
    "0",
    "f",
    "ffffffff",
    "123456789",
    ",",
    " ",
    "\t",
    "\\\\",
    "\\\"",
    "\\n",
    "\\r",
    "\\t",
    "\\x{",
    "}",
    "d800",
    "110000",
    "ffffffff",
    "1",
    "7f",
    ";",
    std::string(1, '\0'),
    "\x01",
    "\x1f",
    "\x7f",
    "\xff",
    "\xc3",
    "\xed\xa0\x80",
    "\xe2\x80\xa8",
    "\xef\xbb\xbf",
    "hex(7):",
    "61,00,00,00",
    "hex(1):",
    "00,00,00,00",
    "\"=\"",
    "\"=dword:1\n",
    "]\n",
};

std::string fragments(std::mt19937& random, int most) {
  std::string text;
  for (int n = static_cast<int>(random() % (most + 1)); n > 0; --n)
    text += kFragments[random() % kFragments.size()];
  return text;
}

// A file of lines of every kind, each built with fragments in its parts:
// sections, value lines with each notation, comments, blanks and raw runs.
std::string random_file(std::mt19937& random) {
  const char* end_of_line = random() % 4 == 0 ? "\r\n" : "\n";
  // An editor's byte-order mark now and then, before the first line.
  std::string text = random() % 8 == 0 ? "\xEF\xBB\xBF" : "";
  text += random() % 16 == 0 ? fragments(random, 3) : "REGEDIT4";
  text += end_of_line;
  const char* const roots[] = {"HKCU", "HKEY_LOCAL_MACHINE", "hku", "HKCR", "HKXX"};
  for (int lines = static_cast<int>(random() % 12); lines > 0; --lines) {
    const unsigned kind = random() % 10;
    if (kind < 3) {
      text += "[";
      text += roots[random() % 5];
      for (int n = static_cast<int>(random() % 4); n > 0; --n) text += "\\" + fragments(random, 2);
      text += "]";
    } else if (kind < 8) {
      text += random() % 5 == 0 ? "@" : "\"" + fragments(random, 3) + "\"";
      text += random() % 3 == 0 ? " = " : "=";
      switch (random() % 5) {
        case 0:
          text += "dword:" + fragments(random, 2);
          break;
        case 1:
          text += "\"" + fragments(random, 4) + "\"";
          break;
        case 2:
          text += "hex:" + fragments(random, 3);
          break;
        case 3:
          text += "hex(" + fragments(random, 1) + "):" + fragments(random, 3);
          break;
        default:
          text += fragments(random, 3);
          break;
      }
    } else if (kind < 9) {
      text += random() % 2 ? ";" + fragments(random, 3) : "";
    } else {
      text += fragments(random, 6);
    }
    text += end_of_line;
  }
  return text;
}

TEST(RegistryFormat, WhatLoadsIsWrittenBackSoThatItLoadsAgainTheSame) {
  std::mt19937 random(20261224);
  int loaded = 0;
  for (int round = 0; round < 200000; ++round) {
    const std::string text = random_file(random);
    Tree first;
    if (!parse(text, &first).empty()) continue;
    ++loaded;
    const std::string written = registry::format_file(first.roots);
    std::wstring wide;
    ASSERT_TRUE(kernel::wide_from_utf8(written, &wide)) << "not UTF-8 from:\n" << text;
    Tree second;
    ASSERT_EQ(parse(written, &second), "") << "from:\n" << text << "\nwritten:\n" << written;
    ASSERT_EQ(registry::format_file(second.roots), written) << "from:\n" << text;
  }
  // Enough of the files loaded for the property to say something.
  EXPECT_GT(loaded, 10000);
}

// A wide character of any value: the API's names and strings can hold any.
wchar_t random_char(std::mt19937& random) {
  switch (random() % 6) {
    case 0:
      return static_cast<wchar_t>(random() % 0x20);
    case 1:
      return static_cast<wchar_t>(0xD800 + random() % 0x800);
    case 2:
      return static_cast<wchar_t>(random());
    case 3:
      return L"\\\"[]@=;"[random() % 7];
    default:
      return static_cast<wchar_t>(L'a' + random() % 26);
  }
}

std::wstring random_name(std::mt19937& random) {
  std::wstring name;
  for (int n = static_cast<int>(random() % 6); n > 0; --n) {
    const wchar_t c = random_char(random);
    if (c != L'\0') name.push_back(c);
  }
  return name;
}

// Whatever the calls accept, the file holds so that it loads again.
TEST(RegistryFormat, WhatTheCallsAcceptIsWrittenLoadable) {
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    registry::RegistryScope scope;
    for (int k = 0; k < 6; ++k) {
      std::wstring path = random_name(random);
      if (random() % 2) path += L"\\" + random_name(random);
      HKEY key = nullptr;
      if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, 0, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        continue;
      for (int v = 0; v < 4; ++v) {
        const std::wstring name = random_name(random);
        std::vector<BYTE> data(random() % 12);
        for (BYTE& b : data) b = static_cast<BYTE>(random());
        DWORD type = static_cast<DWORD>(random() % 9);
        if (random() % 3 == 0) {  // a string of any characters
          const std::wstring text = random_name(random);
          type = REG_SZ;
          data.resize((text.size() + 1) * sizeof(wchar_t));
          std::memcpy(data.data(), text.c_str(), data.size());
        }
        if (type == REG_DWORD) data.resize(4);
        RegSetValueExW(key, name.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
      }
      RegCloseKey(key);
    }
    const std::string written = scope.get().dump().empty() ? "" : [&] {
      std::string text;
      for (const std::string& line : scope.get().dump()) text += line + "\n";
      return text;
    }();
    Tree reloaded;
    ASSERT_EQ(parse(written, &reloaded), "") << written;
    std::string again = registry::format_file(reloaded.roots);
    while (!again.empty() && again.back() == '\n') again.pop_back();
    std::string expected = written;
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(again, expected);
  }
}

// A string is written with every character as itself but the controls and
// what is no character (a lone surrogate), which are escaped: the file reads
// in an editor as the value does.
TEST(RegistryFormat, CharactersAreWrittenAsThemselvesUpToTheLastOne) {
  struct Case {
    wchar_t c;
    const char* written;
  };
  const Case cases[] = {
      {L'a', "a"},
      {0xE9, "\xC3\xA9"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xE000, "\xEE\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x1F, "\\x{1f}"},
      {0x7F, "\\x{7f}"},
      {0xD800, "\\x{d800}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    registry::RegistryScope scope;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"K", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t text[] = {c.c, 0};
    ASSERT_EQ(
        RegSetValueExW(key, L"v", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
        ERROR_SUCCESS);
    RegCloseKey(key);
    std::string all;
    for (const std::string& line : scope.get().dump()) all += line + "\n";
    EXPECT_NE(all.find("\"v\"=\"" + std::string(c.written) + "\"\n"), std::string::npos) << all;
  }
}

// Hexadecimal digits are read in either case, and nothing past F.
TEST(RegistryFormat, HexDigitsInEitherCase) {
  for (const char* value : {"dword:ABCDEF09", "dword:abcdef09", "hex:AB,cd,eF,09"}) {
    Tree tree;
    EXPECT_EQ(parse(std::string("REGEDIT4\n[HKCU\\A]\n\"v\"=") + value + "\n", &tree), "") << value;
  }
  for (const char* value : {"dword:0000000G", "dword:0000000@", "hex:AG", "hex:g0"}) {
    Tree tree;
    EXPECT_NE(parse(std::string("REGEDIT4\n[HKCU\\A]\n\"v\"=") + value + "\n", &tree), "") << value;
  }
}

// Names the calls can never make are refused in the file too.
TEST(RegistryFormat, ANullOrOverlongValueNameIsRefusedAtLoad) {
  const std::string nul(1, '\0');
  Tree tree;
  EXPECT_EQ(parse("REGEDIT4\n[HKCU\\A]\n\"a" + nul + "b\"=dword:1\n", &tree),
            "f:3: value name holds a null character");
  Tree other;
  EXPECT_EQ(parse("REGEDIT4\n[HKCU\\A]\n\"" + std::string(16384, 'n') + "\"=dword:1\n", &other),
            "f:3: value name is too long");
  // The console cannot make one either.
  registry::RegistryScope scope;
  const kernel::Status set = scope.get().set("HKCU\\A\\a" + nul + "b", "dword:1");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().message(), "bad value name in PATH: value name holds a null character");
}

std::string nested_path(int depth, const std::string& name) {
  std::string path = "HKCU";
  for (int i = 0; i < depth; ++i) path += "\\" + name;
  return path;
}

TEST(RegistryFormat, NestingIsBoundedEverywhere) {
  // 512 levels load and are written back in one section; 513 and the
  // 100,000 of a hostile file are refused in one line.
  Tree deepest;
  ASSERT_EQ(parse("REGEDIT4\n[" + nested_path(512, "k") + "]\n", &deepest), "");
  for (int depth : {513, 100000}) {
    Tree tree;
    EXPECT_EQ(parse("REGEDIT4\n[" + nested_path(depth, "k") + "]\n", &tree),
              "f:2: key nested deeper than 512 levels");
  }
  // The calls refuse to go deeper, step by step or at once.
  registry::RegistryScope scope;
  HKEY key = nullptr;
  std::wstring path = L"k";
  for (int i = 1; i < 512; ++i) path += L"\\k";
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, 0, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  HKEY deeper = nullptr;
  EXPECT_EQ(RegCreateKeyExW(key, L"one", 0, nullptr, 0, 0, nullptr, &deeper, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (path + L"\\k").c_str(), 0, nullptr, 0, 0, nullptr,
                            &deeper, nullptr),
            ERROR_BAD_PATHNAME);
  RegCloseKey(key);
  EXPECT_FALSE(scope.get().set(nested_path(513, "k") + "\\V", "dword:1").ok());
  EXPECT_TRUE(scope.get().set(nested_path(512, "k") + "\\V", "dword:1").ok());
}

// The writer's text grows with the tree, not with its depth times its
// paths: a chain of 512 keys of 255-character names is one section.
TEST(RegistryFormat, ADeepChainIsWrittenAsLongAsItWasRead) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  const std::string text = "REGEDIT4\n\n[" + nested_path(512, std::string(255, 'n')) + "]\n\n";
  write_file(path, text);
  {
    auto loaded = registry::Registry::load(path);
    ASSERT_EQ(test_support::error_line(loaded), "");
    registry::RegistryScope scope(std::move(loaded).value());
    ASSERT_TRUE(scope.get().set("HKLM\\Touch\\V", "dword:1").ok());
  }
  const std::string written = read_file(path);
  EXPECT_LT(written.size(), text.size() + 200);
  EXPECT_NE(written.find("[HKEY_CURRENT_USER\\" + std::string(255, 'n') + "\\"), std::string::npos);
}

}  // namespace
