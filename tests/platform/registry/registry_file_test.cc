// The registry file: round trips, writes only on change, failed writes,
// refused files, and the console operations.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>

#include "device/registry.h"
#include "registry/registry.h"
#include "registry_test_util.h"
#include "support/error_line.h"

namespace {

using registry_test::get_dword;
using registry_test::read_file;
using registry_test::set_dword;
using registry_test::TempFolder;
using registry_test::write_file;

// The names in `folder`, sorted.
std::vector<std::string> entries(const std::string& folder) {
  // The order of a directory listing is unspecified, so the names are sorted to make them
  // comparable with a fixed list.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Loads a registry that is expected to be good. A refusal is recorded as a test failure with its
// message and gives null, and the caller owns the result.
std::unique_ptr<registry::Registry> load(const std::string& path) {
  auto result = registry::Registry::load(path);
  EXPECT_EQ(test_support::error_line(result), "");
  return result ? std::move(result).value() : nullptr;
}

// Opens the key if it already exists, so the tests also use it to get a fresh handle. The caller
// has to close that handle for its changes to be written at that point.
HKEY create(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  EXPECT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, 0, nullptr, &key, nullptr), ERROR_SUCCESS);
  return key;
}

// One value as a program passes it, in raw type and bytes, next to the line the file must hold for
// it.
struct TypedValue {
  const wchar_t* name;
  DWORD type;
  std::vector<BYTE> data;
  const char* line;  // as written in the file
};

// The bytes of a text as the calls take them. With a 4-byte wchar_t, L"ab" gives 12 bytes with its
// terminator and 8 without; c_str() ends in a terminator, so copying one character more than
// size() is in range.
std::vector<BYTE> bytes_of(const std::wstring& text, bool terminated = true) {
  std::vector<BYTE> out((text.size() + (terminated ? 1 : 0)) * sizeof(wchar_t));
  std::memcpy(out.data(), text.c_str(), out.size());
  return out;
}

TEST(RegistryFile, EveryTypeRoundTripsThroughTheFile) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  // A REG_SZ is written as quoted text only when its bytes are a whole terminated string. No bytes
  // at all, a missing terminator or 3 odd bytes go out as hex(1), so that loading gives back
  // exactly the same bytes. Count shows the byte order: 0a 00 00 ff in memory is written as
  // ff00000a.
  const TypedValue values[] = {
      {L"", REG_SZ, bytes_of(L"default"), "@=\"default\""},
      {L"Count", REG_DWORD, {0x0a, 0, 0, 0xff}, "\"Count\"=dword:ff00000a"},
      {L"Quoted \"name\"\\", REG_SZ, bytes_of(L"tab\there\nnew \"q\" \\ é\x7f\x1f\xD800"),
       "\"Quoted \\\"name\\\"\\\\\"=\"tab\\there\\nnew \\\"q\\\" \\\\ é\\x{7f}\\x{1f}\\x{d800}\""},
      {L"Empty", REG_SZ, {}, "\"Empty\"=hex(1):"},
      {L"Unterminated", REG_SZ, bytes_of(L"ab", false),
       "\"Unterminated\"=hex(1):61,00,00,00,62,00,00,00"},
      {L"Odd", REG_SZ, {0x61, 0, 0}, "\"Odd\"=hex(1):61,00,00"},
      {L"Expand", REG_EXPAND_SZ, bytes_of(L"%x%"),
       "\"Expand\"=hex(2):25,00,00,00,78,00,00,00,25,00,00,00,00,00,00,00"},
      {L"Multi",
       REG_MULTI_SZ,
       {0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "\"Multi\"=hex(7):61,00,00,00,00,00,00,00,00,00,00,00"},
      {L"Blob", REG_BINARY, {0x00, 0x01, 0xfe}, "\"Blob\"=hex:00,01,fe"},
      {L"NoBytes", REG_BINARY, {}, "\"NoBytes\"=hex:"},
      {L"None", REG_NONE, {0x42}, "\"None\"=hex(0):42"},
      {L"Custom", 0x12345678, {0x01}, "\"Custom\"=hex(12345678):01"},
  };
  {
    registry::RegistryScope scope(load(path));
    HKEY key = create(HKEY_LOCAL_MACHINE, L"Software\\Types");
    for (const TypedValue& v : values) {
      ASSERT_EQ(
          RegSetValueExW(key, v.name, 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size())),
          ERROR_SUCCESS);
    }
    // Closing the handle is what writes the file, in one go for all the values.
    RegCloseKey(key);
  }
  const std::string text = read_file(path);
  // The added line end makes sure that nothing follows the expected text on its line.
  for (const TypedValue& v : values)
    EXPECT_NE(text.find(std::string(v.line) + "\n"), std::string::npos) << v.line;

  // A second registry loaded from the file, so what is read below went through the text and not
  // through memory.
  registry::RegistryScope scope(load(path));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Types", 0, 0, &key), ERROR_SUCCESS);
  for (const TypedValue& v : values) {
    // Room for the longest value, the quoted text: 24 wide characters with the terminator, 96
    // bytes.
    BYTE buffer[128];
    DWORD type = 0, size = sizeof buffer;
    ASSERT_EQ(RegQueryValueExW(key, v.name, nullptr, &type, buffer, &size), ERROR_SUCCESS)
        << v.line;
    EXPECT_EQ(type, v.type) << v.line;
    EXPECT_EQ(std::vector<BYTE>(buffer, buffer + size), v.data) << v.line;
  }
  RegCloseKey(key);
  // Loading and writing again gives the same text.
  ASSERT_EQ(set_dword(HKEY_USERS, L"Touch", 1), ERROR_SUCCESS);
  ASSERT_TRUE(scope.get().remove("HKU\\Touch").ok());
  EXPECT_EQ(read_file(path), text);
}

TEST(RegistryFile, EmptyKeysPersistAndAMissingFileIsAnEmptyRegistry) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  {
    registry::RegistryScope scope(load(path));
    EXPECT_FALSE(std::filesystem::exists(path));  // nothing changed yet
    // No value is set; creating the key is a change in itself, and the close writes it.
    RegCloseKey(create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune"));
  }
  // The keys on the way are named by the deepest one's section.
  EXPECT_EQ(read_file(path), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]\n\n");
  registry::RegistryScope scope(load(path));
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"software\\tarnwick\\kestrune", 0, 0, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(RegistryFile, AnUnchangedValueOrKeyDoesNotTouchTheFile) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  registry::RegistryScope scope(load(path));
  HKEY key = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
  ASSERT_EQ(set_dword(key, L"Threshold", 7), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // The new key and its value went out in a single write when the handle closed.
  EXPECT_EQ(scope.get().writes(), 1);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  // The same value again, this time through a handle under another spelling, from the console and
  // with a flush. None of the three may cause a write.
  key = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
  EXPECT_EQ(set_dword(key, L"THRESHOLD", 7), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_TRUE(scope.get().set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:7").ok());
  EXPECT_EQ(test_support::error_line(scope.get().flush()), "");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(scope.get().writes(), 1);
  EXPECT_EQ(after.st_ino, before.st_ino);  // each write renames a new file into place
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // Same bytes, another type: a change, written when the handle closes.
  key = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
  const DWORD seven = 7;
  EXPECT_EQ(
      RegSetValueExW(key, L"Threshold", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&seven), 4),
      ERROR_SUCCESS);
  // Before the close the file must still be the old one: the change is only in memory.
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  RegCloseKey(key);
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The new file is made while the old one still exists, so the two cannot share an inode number.
  EXPECT_NE(after.st_ino, before.st_ino);
}

// The changes made through one handle are written once, when it closes;
// those of a handle still open wait for it (or for the registry's end),
// and a console change is written before it answers.
TEST(RegistryFile, AHandlesChangesAreWrittenTogetherWhenItCloses) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  auto registry = load(path);
  // The scope takes over the registry, so this plain pointer serves to count its writes and is
  // valid only until the scope ends.
  registry::Registry* r = registry.get();
  {
    registry::RegistryScope scope(std::move(registry));
    HKEY key = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
    for (DWORD i = 1; i <= 10; ++i)
      ASSERT_EQ(set_dword(key, (L"V" + std::to_wstring(i)).c_str(), i), ERROR_SUCCESS);
    // Ten changes so far, and not even an empty file has been created.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(r->writes(), 0);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(r->writes(), 1);
    EXPECT_NE(read_file(path).find("\"V10\"=dword:0000000a"), std::string::npos);

    // A reader's close writes nothing; a writer still open waits.
    HKEY writer = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
    ASSERT_EQ(set_dword(writer, L"Open", 1), ERROR_SUCCESS);
    HKEY reader = nullptr;
    // This handle changes nothing, so its close must not push out what the writer has pending.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, 0, &reader), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(reader), ERROR_SUCCESS);
    EXPECT_EQ(r->writes(), 1);
    // The console's change is durable when it answers, and takes the
    // waiting one along.
    ASSERT_TRUE(r->set("HKLM\\Console", "dword:1").ok());
    EXPECT_EQ(r->writes(), 2);
    EXPECT_NE(read_file(path).find("\"Open\"=dword:00000001"), std::string::npos);
    ASSERT_EQ(RegCloseKey(writer), ERROR_SUCCESS);
    EXPECT_EQ(r->writes(), 2);  // already written

    // A handle never closed is written at the end.
    HKEY forgotten = create(HKEY_CURRENT_USER, L"Software\\Forgotten");
    ASSERT_EQ(set_dword(forgotten, L"Left", 5), ERROR_SUCCESS);
  }
  // Loaded from the file after the first registry is gone, so the value can only come from that
  // last write.
  registry::RegistryScope scope(load(path));
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Forgotten", 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(get_dword(key, L"Left"), 5u);
  RegCloseKey(key);
}

// Failed writes. Through a handle: its close fails with the mapped error,
// the changes stay in memory and are written by the next write that
// succeeds. On a root or from the console: the call fails and its change
// is undone. The file stays the last good one meanwhile.
TEST(RegistryFile, AFailedWriteKeepsTheLastGoodFile) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  registry::RegistryScope scope(load(path));
  HKEY key = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
  ASSERT_EQ(set_dword(key, L"Threshold", 7), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // What the file must hold during each fault, and again at the end of each round.
  const std::string good = read_file(path);

  // A fault with the way to bring it about and to lift it, the code the calls must return and the
  // system error their message must quote.
  struct Failure {
    const char* what;
    std::function<void()> arrange, clear;
    LONG code;
    int host_errno;  // the write's
  };
  const Failure failures[] = {
      // A folder where the file itself must go: fails even for root.
      {"a folder at the file's name",
       [&] {
         // The good file is moved aside rather than deleted, so that clear can bring it back for
         // the comparison. The folder left in its place cannot be replaced by renaming a file over
         // it.
         std::filesystem::rename(path, path + ".saved");
         std::filesystem::create_directory(path);
       },
       [&] {
         // The folder has to go first, or the saved file could not take its name back.
         std::filesystem::remove(path);
         std::filesystem::rename(path + ".saved", path);
       },
       ERROR_ACCESS_DENIED, EISDIR},
      {"disk full", [&] { scope.get().fail_writes(ENOSPC); }, [&] { scope.get().fail_writes(0); },
       ERROR_DISK_FULL, ENOSPC},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    f.arrange();
    key = create(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune");
    // Setting a value through an opened key succeeds even now, because nothing is written before a
    // close.
    EXPECT_EQ(set_dword(key, L"Threshold", 8), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyExW(key, L"New\\Deeper", 0, nullptr, 0, 0, nullptr, &sub, nullptr),
              ERROR_SUCCESS);
    // Each close tries to write what is pending and returns the error of that write.
    EXPECT_EQ(RegCloseKey(sub), f.code);
    EXPECT_EQ(RegCloseKey(key), f.code);
    // A root has no closing handle to wait for, so the call writes at once and reports the failure
    // itself.
    EXPECT_EQ(set_dword(HKEY_LOCAL_MACHINE, L"OnTheRoot", 1), f.code);
    // The whole error the console must report: the same code as the handle calls, and a message
    // with the path and the system's reason.
    const kernel::Error failed(static_cast<DWORD>(f.code),
                               "cannot write " + path + ": " + std::strerror(f.host_errno));
    const kernel::Status set = scope.get().set("HKCU\\Software\\Other\\X", "dword:1");
    ASSERT_FALSE(set.ok());
    EXPECT_EQ(set.error(), failed);
    EXPECT_FALSE(scope.get().remove("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold").ok());
    // Undoing this one has to bring back a whole subtree, including the changes the handles made
    // in it that are not in the file yet.
    EXPECT_FALSE(scope.get().remove("HKCU\\Software\\Tarnwick").ok());
    const kernel::Status flushed = scope.get().flush();
    ASSERT_FALSE(flushed.ok());
    EXPECT_EQ(flushed.error(), failed);
    f.clear();

    // What the failed calls did is undone; what the handles did stays.
    EXPECT_EQ(read_file(path), good);
    // A failed write leaves no half-made file behind in the folder.
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"registry.reg"});
    EXPECT_EQ(get_dword(HKEY_LOCAL_MACHINE, L"OnTheRoot"), 0xDEADBEEFu);
    EXPECT_FALSE(scope.get().get("HKCU\\Software\\Other\\X").ok());
    // Memory holds the 8 set through the handle while the file still says 7, so the failed
    // removals did not lose it.
    EXPECT_EQ(scope.get().get("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold").value(),
              "dword:00000008");
    // Written once the fault is gone.
    ASSERT_EQ(test_support::error_line(scope.get().flush()), "");
    EXPECT_NE(
        read_file(path).find("[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune\\New\\Deeper]"),
        std::string::npos);
    // Takes back what this round changed, New with Deeper below it and the threshold, so that the
    // next fault starts from the same file.
    ASSERT_TRUE(scope.get().remove("HKCU\\Software\\Tarnwick\\Kestrune\\New").ok());
    ASSERT_TRUE(scope.get().set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:7").ok());
    EXPECT_EQ(read_file(path), good);
  }
}

// A file's whole text and the refusal it must cause, which begins with the number of the offending
// line, counted from 1.
struct BadFile {
  const char* text;
  const char* error;  // after "PATH:"
};

TEST(RegistryFile, ABrokenFileIsRefusedWithItsLineAndLeftAlone) {
  // Names are compared without regard to case, so "a" after "A" is a duplicate; the message gives
  // the later line in its own spelling. The nine digits of 123456789 are one too many for a dword,
  // and a lone 1 between hex commas is one too few.
  const BadFile cases[] = {
      {"", "1: expected REGEDIT4 on the first line"},
      {"Windows Registry Editor\n", "1: expected REGEDIT4 on the first line"},
      // One byte-order mark, before the first line, is an editor's; no other.
      {"\xEF\xBB\xBF", "1: expected REGEDIT4 on the first line"},
      {"\xEF\xBB\xBF\xEF\xBB\xBFREGEDIT4\n", "1: expected REGEDIT4 on the first line"},
      {" \xEF\xBB\xBFREGEDIT4\n", "1: expected REGEDIT4 on the first line"},
      {"REGEDIT4\n\xEF\xBB\xBF[HKCU\\A]\n", "2: expected a [key] line or a value line"},
      {"REGEDIT4\n\"A\"=dword:1\n", "2: value before the first [key] line"},
      {"REGEDIT4\n[HKEY_NOWHERE\\A]\n", "2: unknown root key \"HKEY_NOWHERE\""},
      {"REGEDIT4\n[HKCU\\A\n", "2: expected ']' at the end of the key line"},
      {"REGEDIT4\n[HKCU\\A\\\\B]\n", "2: empty key name in the path"},
      {"REGEDIT4\n\n[HKCU\\A]\n\"A\" dword:1\n", "4: expected '=' after the value name"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=dword:123456789\n",
       "3: expected 1 to 8 hex digits after dword:"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=dword:\n", "3: expected 1 to 8 hex digits after dword:"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=hex:1,02\n", "3: expected two hex digits"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=hex:01;02\n", "3: expected ',' between hex bytes"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=hex(4):01,02\n", "3: a dword value holds 4 bytes"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=hex(z):01\n", "3: expected hex(TYPE): with TYPE in hex"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=\"open\n", "3: unterminated quoted text"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=\"a\\q\"\n", "3: unknown escape in quoted text"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=\"a\"b\n", "3: unexpected text after the quoted text"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=\"\\x{0}\"\n", "3: bad \\x{...} escape"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=7\n",
       "3: expected a value: dword:, \"text\", hex: or hex(TYPE):"},
      {"REGEDIT4\n[HKCU\\A]\n\"A\"=dword:1\n\"a\"=dword:2\n", "4: duplicate value \"a\""},
      {"REGEDIT4\n[HKCU\\A]\n\"\\n\"=dword:1\n\"\\n\"=dword:2\n", "4: duplicate value \"\\n\""},
      // A C1 control (CSI to some terminals) stays escaped in the message.
      {"REGEDIT4\n[HKCU\\A]\n\"\xC2\x9B\"=dword:1\n\"\xC2\x9B\"=dword:2\n",
       "4: duplicate value \"\\u{9B}\""},
      {"REGEDIT4\n[HKCU\\A]\n\"\xff\"=dword:1\n", "3: not valid UTF-8 text"},
      {"REGEDIT4\n[HKCU\\A]\nA=dword:1\n", "3: expected a [key] line or a value line"},
  };
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(path, c.text);
    const auto result = registry::Registry::load(path);
    ASSERT_FALSE(result);
    // One code covers every kind of bad content; only the message tells them apart.
    EXPECT_EQ(result.error().code(), static_cast<DWORD>(ERROR_BADDB));
    EXPECT_EQ(result.error().message(), path + ":" + c.error);
    // A refused file must stay byte for byte as it was, so that its owner can still repair it.
    EXPECT_EQ(read_file(path), c.text);
  }
}

// What a message quotes of the file is one short line, whatever the file
// holds: a terminal escape in a key line (the fixture) shows escaped, and a
// runaway line is cut, saying how much was.
TEST(RegistryFile, ARefusalQuotesTheFileEscapedAndCut) {
  // The macro is a string literal, joined with the file name when the test is compiled.
  const std::string fixture = KESTRUNE_REGISTRY_FIXTURES "/terminal_escape.reg";
  EXPECT_EQ(
      test_support::error_line(registry::Registry::load(fixture)),
      fixture +
          ":4: unknown root key \"\\x1B]0;owned by registry.reg\\x07\\x1B[31mHKEY_CURRENT_USER\"");

  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  const std::string runaway(200000, 'k');
  write_file(path, "REGEDIT4\n[" + runaway + "]\n");
  // The first 160 bytes are shown, and 200000 - 160 = 199840 are reported as left out. The quotes
  // are put around the cut text, so the closing one is still there.
  EXPECT_EQ(test_support::error_line(registry::Registry::load(path)),
            path + ":2: unknown root key \"" + std::string(160, 'k') + "... (199840 more bytes)\"");
  // The longest value name there may be, so the lines are refused for the duplicate and not for
  // the length.
  const std::string longest(16383, 'v');
  write_file(path,
             "REGEDIT4\n[HKCU\\A]\n\"" + longest + "\"=dword:1\n\"" + longest + "\"=dword:2\n");
  // Here the quotes count as part of the text that is cut. It is 16383 + 2 = 16385 bytes long; the
  // opening quote and 159 letters make up the 160 shown, which leaves 16225 and no closing quote.
  EXPECT_EQ(test_support::error_line(registry::Registry::load(path)),
            path + ":4: duplicate value \"" + std::string(159, 'v') + "... (16225 more bytes)");
}

TEST(RegistryFile, AHandWrittenFileLoads) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  // What a person may type: both kinds of line end, a comment line, spaces after the key line,
  // around '=' and between hex bytes, and a short root name. The key appears twice in different
  // case and root form, and both sections must end up in one key.
  write_file(path,
             "REGEDIT4\r\n"
             "; settings\r\n"
             "[HKCU\\Software\\Tarnwick\\Kestrune]   \r\n"
             "\"Threshold\" = dword:7\r\n"
             "[HKEY_CURRENT_USER\\software\\tarnwick\\kestrune]\n"
             "\"Title\"=\"Low\"\n"
             "\"Blob\"=hex: 01 , 02\n");
  registry::RegistryScope scope(load(path));
  // Values read back in the registry's own notation: dword:7 comes out with eight digits.
  EXPECT_EQ(scope.get().get("HKCU\\Software\\Tarnwick\\Kestrune\\threshold").value(),
            "dword:00000007");
  EXPECT_EQ(scope.get().get("HKCU\\Software\\Tarnwick\\Kestrune\\Title").value(), "\"Low\"");
  EXPECT_EQ(scope.get().get("HKCU\\Software\\Tarnwick\\Kestrune\\Blob").value(), "hex:01,02");
}

// Editors save UTF-8 with a byte-order mark: such a file loads, and the
// file written back has none, so that it loads anywhere, as before.
TEST(RegistryFile, AFileWithAByteOrderMarkLoadsAndIsWrittenWithout) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  write_file(path,
             "\xEF\xBB\xBFREGEDIT4\r\n"
             "[HKCU\\Software\\Tarnwick\\Kestrune]\r\n"
             "\"Threshold\"=dword:7\r\n");
  {
    registry::RegistryScope scope(load(path));
    EXPECT_EQ(scope.get().get("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold").value(),
              "dword:00000007");
    // Loading alone does not rewrite the file, so a change is needed to see what is written back.
    ASSERT_TRUE(scope.get().set("HKCU\\Software\\Tarnwick\\Kestrune\\Title", "\"Low\"").ok());
  }
  const std::string written = read_file(path);
  // Besides the mark, the carriage returns are gone and the short root name is written out in
  // full.
  EXPECT_EQ(written,
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]\n"
            "\"Threshold\"=dword:00000007\n\"Title\"=\"Low\"\n\n");
  registry::RegistryScope scope(load(path));
  EXPECT_EQ(scope.get().get("HKCU\\Software\\Tarnwick\\Kestrune\\Title").value(), "\"Low\"");
}

TEST(RegistryFile, AnUnreadableFileIsRefused) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  // A folder cannot be read as a file whatever the permissions, so the test also works as root.
  // Unlike a missing file, it must not pass for an empty registry.
  std::filesystem::create_directory(path);
  const auto result = registry::Registry::load(path);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().code(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // The message has no line number, since no line was ever read.
  EXPECT_EQ(result.error().message(), path + ": cannot read: " + std::strerror(EISDIR));
}

// A FIFO, a device or anything but a regular file at the registry's name is
// refused at once in one line, and so is a file past the size limit. A FIFO
// the loader would wait on is unblocked after a deadline, so the test fails
// instead of hanging.
TEST(RegistryFile, ASpecialOrHugeFileIsRefusedInOneLineWithoutWaiting) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  struct Case {
    const char* what;
    std::function<void()> make;
    const char* reason;
  };
  // Opening a FIFO for reading normally waits for a writer, and /dev/zero never comes to an end.
  // Both have to be refused for what they are, before any of their content is read.
  const Case cases[] = {
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "not a regular file"},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", path); },
       "not a regular file"},
      {"huge",
       [&] {
         write_file(path, "REGEDIT4\n");
         // 64 MiB is 67108864 bytes, so this is one byte past the limit. Growing the file this way
         // avoids writing out all that data.
         std::filesystem::resize_file(path, (64u << 20) + 1);
       },
       "larger than 67108864 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the last case made; for a link this removes the link and not the device. In the
    // first round there is nothing there, which is no error.
    std::filesystem::remove(path);
    c.make();
    // Loads on a thread of its own, so that this one can keep the deadline.
    auto loading = std::async(std::launch::async, [&] { return registry::Registry::load(path); });
    if (loading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the load waits on the FIFO";
      // Opening the writing end lets a waiting reader go on, and closing it gives that reader the
      // end of the data. O_NONBLOCK keeps this open from waiting itself when nobody is reading.
      const int unblock = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      if (unblock >= 0) ::close(unblock);
    }
    const auto result = loading.get();
    EXPECT_EQ(test_support::error_line(result), path + ": cannot read: " + c.reason);
  }
}

// The file is rewritten through a new file of a unique name: a hard link or
// a symbolic link planted at the names a writer might use is never written
// through, and a folder there does not stop the write.
TEST(RegistryFile, AWriteNeverGoesThroughAPlantedLinkOrStopsAtAFolder) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  const std::string outside = folder.file("outside.txt");
  write_file(outside, "outside");
  // Shares its content with outside.txt, so writing into this name would change that file as well.
  std::filesystem::create_hard_link(outside, path + ".tmp");
  std::filesystem::create_symlink(outside, path + ".new");
  // Looks like an unfilled template for a temporary name, taken literally.
  std::filesystem::create_directory(path + ".XXXXXX");
  {
    registry::RegistryScope scope(load(path));
    // Two changes make two writes: the first creates the registry file, the second replaces an
    // existing one.
    ASSERT_TRUE(scope.get().set("HKCU\\Software\\A", "dword:1").ok());
    ASSERT_TRUE(scope.get().set("HKCU\\Software\\A", "dword:2").ok());
  }
  EXPECT_EQ(read_file(outside), "outside");
  EXPECT_EQ(read_file(path + ".tmp"), "outside");
  EXPECT_TRUE(std::filesystem::is_symlink(path + ".new"));
  // Exactly the planted names, the outside file and the registry, so neither write left a
  // temporary file behind.
  EXPECT_EQ(entries(folder.path()),
            (std::vector<std::string>{"outside.txt", "registry.reg", "registry.reg.XXXXXX",
                                      "registry.reg.new", "registry.reg.tmp"}));
  registry::RegistryScope scope(load(path));
  EXPECT_EQ(scope.get().get("HKCU\\Software\\A").value(), "dword:00000002");
}

// The console's operations on the words of its lines: a PATH with spaces or
// quotes is one word, a VALUE the file's notation.
TEST(RegistryConsole, OperationsReadAndChangeTheRegistry) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  registry::RegistryScope scope(load(path));
  registry::Registry& r = scope.get();
  // Turns a status into the text to compare: OK or the error message.
  const auto said = [](const kernel::Status& status) {
    return status ? std::string("OK") : status.error().message();
  };
  // The same for a read, giving the value in the file's notation or the error message.
  const auto got = [&](std::string_view where) {
    kernel::Result<std::string> value = r.get(where);
    return value ? *value : value.error().message();
  };
  EXPECT_EQ(said(r.set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "dword:00000007")), "OK");
  EXPECT_EQ(got("HKEY_CURRENT_USER\\software\\tarnwick\\kestrune\\THRESHOLD"), "dword:00000007");
  // A PATH that ends in a backslash has an empty value name and so means the key's default value.
  EXPECT_EQ(said(r.set("HKLM\\My Key\\", "\"a \\\"b\\\"\"")), "OK");
  EXPECT_EQ(got("HKLM\\My Key\\"), "\"a \\\"b\\\"\"");
  // A quote inside a PATH stands for itself and needs no backslash, unlike one inside a quoted
  // VALUE.
  EXPECT_EQ(said(r.set("HKCU\\Software\\Q\\a\"b", "dword:00000002")), "OK");
  EXPECT_EQ(got("HKCU\\Software\\Q\\a\"b"), "dword:00000002");
  // A VALUE that cannot be read gets the same explanation as a bad line in the file, with its own
  // words in front.
  EXPECT_EQ(said(r.set("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold", "7")),
            "bad VALUE: expected a value: dword:, \"text\", hex: or hex(TYPE):");
  EXPECT_EQ(said(r.set("HKCU\\X", "\"open")), "bad VALUE: unterminated quoted text");
  EXPECT_EQ(r.set("HKCU\\X", "\"open").error().code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(got("HKCU\\Software\\Nothing\\X"), "no such key");
  EXPECT_EQ(got("HKCU\\Software\\Tarnwick\\Kestrune\\Nothing"), "no such value");
  EXPECT_EQ(got("HKXX\\A"), "unknown root key \"HKXX\"");
  // A root alone has no backslash and so names no value.
  EXPECT_EQ(got("HKCU"), "expected ROOT\\KEY...\\VALUE as PATH");
  EXPECT_EQ(r.get("HKCU").error().code(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A doubled backslash leaves an empty key name between the two, which is refused here as it is
  // in a file.
  EXPECT_EQ(got("HKCU\\Software\\Tarnwick\\\\Kestrune\\Threshold"), "bad key name in PATH");
  EXPECT_EQ(got("HKCU\\\\Threshold"), "bad key name in PATH");
  // With one backslash the last part is a value of the root itself, so the path is well formed and
  // the value is merely missing.
  EXPECT_EQ(r.get("HKCU\\Nothing").error().code(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The trailing backslash means the root's default value, which was never set, and not the root.
  EXPECT_EQ(said(r.remove("HKCU\\")), "no such value");
  EXPECT_EQ(said(r.remove("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold")), "OK");
  // With the value gone the same path could still name a key, so the message covers both.
  EXPECT_EQ(said(r.remove("HKCU\\Software\\Tarnwick\\Kestrune\\Threshold")),
            "no such value or key");
  EXPECT_EQ(said(r.remove("HKLM\\My Key")), "OK");
  EXPECT_EQ(said(r.remove("HKCU\\Software\\Q")), "OK");
  // Kestrune stays as an empty key after its only value was removed, while My Key and Q went with
  // everything in them.
  EXPECT_EQ(r.dump(), (std::vector<std::string>{
                          "REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]"}));
  EXPECT_EQ(said(r.remove("HKCU\\Software")), "OK");
  EXPECT_EQ(r.dump(), std::vector<std::string>{"REGEDIT4"});
  // Read while the registry is still in use: each console change is written before it answers,
  // down to the bare header.
  EXPECT_EQ(read_file(path), "REGEDIT4\n\n");
}

}  // namespace
