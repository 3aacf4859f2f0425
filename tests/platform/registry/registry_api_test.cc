// The device registry calls on an in-memory registry.
#include <gtest/gtest.h>

#include <cstring>

#include "device/registry.h"
#include "registry/registry.h"
#include "registry_test_util.h"

namespace {

using registry_test::get_dword;
using registry_test::set_dword;
using registry_test::set_string;

// Runs the registry calls against a registry held in memory and checks the result codes together
// with what each call leaves in its output arguments. The fixture installs a registry for each
// test and opens one key in it, and the tests set values through that handle and read them back in
// other spellings, through other handles or from a dump. The last two tests do without the
// fixture, because they check what happens with no registry installed and with one installed over
// another.
class RegistryApi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune", 0, nullptr, 0, 0,
                              nullptr, &key_, nullptr),
              ERROR_SUCCESS);
  }
  void TearDown() override { RegCloseKey(key_); }

  // Built before SetUp and destroyed after TearDown, so the key is both created and closed while
  // this registry is installed.
  registry::RegistryScope scope_;
  HKEY key_ = nullptr;
};

struct QueryCase {
  const wchar_t* name;
  // When false the query gets a null data pointer and only asks for the size.
  bool pass_data;
  DWORD buffer_size;
  LONG result;
  // The size after the call is that of the whole value, even when the buffer was too small for it.
  DWORD size_out;
  // A value is copied whole or not at all: 8 bytes of room for the 16 of Title leave the buffer
  // untouched.
  bool copied;
};

// A DWORD of 4 bytes and L"abc" of 16 bytes (4-byte WCHAR, terminator
// included) against buffers of every interesting size.
TEST_F(RegistryApi, QueryValueSizesFollowTheBuffer) {
  ASSERT_EQ(set_dword(key_, L"Threshold", 7), ERROR_SUCCESS);
  ASSERT_EQ(set_string(key_, L"Title", L"abc"), ERROR_SUCCESS);
  // The size passed in matters only when there is a buffer: 3 bytes with data give ERROR_MORE_DATA
  // for Title, and 3 without data succeed.
  const QueryCase cases[] = {
      {L"Threshold", true, 0, ERROR_MORE_DATA, 4, false},
      {L"Threshold", true, 3, ERROR_MORE_DATA, 4, false},
      {L"Threshold", true, 4, ERROR_SUCCESS, 4, true},
      {L"Threshold", true, 8, ERROR_SUCCESS, 4, true},
      {L"Threshold", false, 0, ERROR_SUCCESS, 4, false},
      {L"Title", true, 0, ERROR_MORE_DATA, 16, false},
      {L"Title", true, 3, ERROR_MORE_DATA, 16, false},
      {L"Title", true, 4, ERROR_MORE_DATA, 16, false},
      {L"Title", true, 8, ERROR_MORE_DATA, 16, false},
      {L"Title", true, 16, ERROR_SUCCESS, 16, true},
      {L"Title", true, 20, ERROR_SUCCESS, 16, true},
      {L"Title", false, 3, ERROR_SUCCESS, 16, false},
  };
  // The bytes of 7 as a DWORD lies in memory, lowest byte first.
  const BYTE threshold[4] = {7, 0, 0, 0};
  for (const QueryCase& c : cases) {
    // The second letter tells the two names apart: 'h' in Threshold, 'i' in Title.
    SCOPED_TRACE(testing::Message() << (c.name[1] == L'h' ? "Threshold" : "Title") << " buffer "
                                    << c.buffer_size << (c.pass_data ? "" : " (no data)"));
    // As large as the biggest buffer_size in the table, so no case claims more room than there is.
    BYTE buffer[20];
    // No byte of either value is 0xAA, so a byte the call wrote shows up against the fill.
    std::memset(buffer, 0xAA, sizeof buffer);
    DWORD size = c.buffer_size;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key_, c.name, nullptr, &type, c.pass_data ? buffer : nullptr, &size),
              c.result);
    EXPECT_EQ(size, c.size_out);
    // The type is reported on ERROR_MORE_DATA as well.
    EXPECT_EQ(type, c.name[1] == L'h' ? REG_DWORD : REG_SZ);
    const DWORD copied = c.copied ? c.size_out : 0;
    if (copied > 0) {
      EXPECT_EQ(std::memcmp(buffer,
                            c.name[1] == L'h' ? static_cast<const void*>(threshold)
                                              : static_cast<const void*>(L"abc"),
                            copied),
                0);
    }
    // For Title with 20 bytes of room, 16 are copied and bytes 16 to 19 must still hold the fill.
    for (DWORD i = copied; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], 0xAA) << "byte " << i;
  }
}

TEST_F(RegistryApi, QueryWithoutSizeOrDataOrOfAMissingValue) {
  ASSERT_EQ(set_dword(key_, L"Threshold", 7), ERROR_SUCCESS);
  DWORD type = 0;
  // With neither data nor size the call still tells whether the value exists and what type it has.
  EXPECT_EQ(RegQueryValueExW(key_, L"Threshold", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  BYTE buffer[4];
  // A buffer of unstated length is refused, although the value would fit.
  EXPECT_EQ(RegQueryValueExW(key_, L"Threshold", nullptr, nullptr, buffer, nullptr),
            ERROR_INVALID_PARAMETER);
  DWORD reserved = 0, size = 4;
  // The reserved argument must be null; a pointer to a zero is refused too.
  EXPECT_EQ(RegQueryValueExW(key_, L"Threshold", &reserved, nullptr, buffer, &size),
            ERROR_INVALID_PARAMETER);

  // Marker values: a query for a missing value must leave both outputs as they were.
  type = 99;
  size = 4;
  EXPECT_EQ(RegQueryValueExW(key_, L"WaitTime", nullptr, &type, buffer, &size),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(type, 99u);
  EXPECT_EQ(size, 4u);
}

TEST_F(RegistryApi, NamesAreCaseInsensitiveAndKeepTheirCase) {
  ASSERT_EQ(set_dword(key_, L"StubbornCounter", 1), ERROR_SUCCESS);
  EXPECT_EQ(get_dword(key_, L"STUBBORNCOUNTER"), 1u);
  ASSERT_EQ(set_dword(key_, L"stubborncounter", 2), ERROR_SUCCESS);  // same value
  // The second spelling changed the existing value instead of adding another.
  EXPECT_EQ(get_dword(key_, L"StubbornCounter"), 2u);

  HKEY again = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\tarnwick\\KESTRUNE", 0, nullptr, 0, 0,
                            nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(get_dword(again, L"stubbornCounter"), 2u);
  RegCloseKey(again);

  // Beyond ASCII too.
  ASSERT_EQ(set_dword(key_, L"Größe", 3), ERROR_SUCCESS);
  EXPECT_EQ(get_dword(key_, L"GRÖSSE"), 0xDEADBEEFu);  // no expansion of ß
  // Ö matches ö and ß matches itself, so only case differs here.
  EXPECT_EQ(get_dword(key_, L"GRÖßE"), 3u);

  // The dump keeps the spelling each name was first given, and Größe comes first although it was
  // set last.
  EXPECT_EQ(
      registry::installed()->dump(),
      (std::vector<std::string>{"REGEDIT4", "", "[HKEY_CURRENT_USER\\Software\\Tarnwick\\Kestrune]",
                                "\"Größe\"=dword:00000003", "\"StubbornCounter\"=dword:00000002"}));
}

TEST_F(RegistryApi, OpenCreateAndDispositions) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // Software exists through the fixture, but opening does not create the missing key below it.
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Other", 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, nullptr);
  // One call creates A and B below it, and a single trailing backslash is accepted.
  ASSERT_EQ(
      RegCreateKeyExW(key_, L"A\\B\\", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition),
      ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(set_dword(key, nullptr, 5), ERROR_SUCCESS);  // the default value
  RegCloseKey(key);

  ASSERT_EQ(
      RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune\\a\\b", 0, 0x2001F, &key),
      ERROR_SUCCESS);
  // Set through a null name and read through an empty one: both mean the default value.
  EXPECT_EQ(get_dword(key, L""), 5u);
  HKEY same = nullptr;
  // A null path opens the same key again under a handle of its own, which has to be closed
  // separately.
  ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, 0, &same), ERROR_SUCCESS);
  EXPECT_NE(same, key);
  EXPECT_EQ(get_dword(same, nullptr), 5u);
  RegCloseKey(same);
  RegCloseKey(key);
}

TEST_F(RegistryApi, BadArgumentsGetDefinedErrors) {
  // Starts as a non-null value, so the null check after the first failure proves that the call
  // cleared it.
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegCreateKeyExW(key_, L"\\A", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(RegCreateKeyExW(key_, L"A\\\\B", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegCreateKeyExW(key_, L"A\nB", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_NAME);
  EXPECT_EQ(RegCreateKeyExW(key_, std::wstring(256, L'x').c_str(), 0, nullptr, 0, 0, nullptr, &key,
                            nullptr),
            ERROR_INVALID_NAME);
  // Creating needs a path, whereas opening accepts null and means the key itself.
  EXPECT_EQ(RegCreateKeyExW(key_, nullptr, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(key_, L"A", 0, nullptr, 1, 0, nullptr, &key, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyExW(key_, L"A", 0, nullptr, 0, 0, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyExW(key_, L"A", 0, 0, nullptr), ERROR_INVALID_PARAMETER);

  const DWORD big[2] = {1, 2};
  // A DWORD must be given exactly 4 bytes. The array holds 8, so even the largest size points at
  // real data.
  for (DWORD size : {0u, 3u, 8u}) {
    EXPECT_EQ(
        RegSetValueExW(key_, L"Threshold", 0, REG_DWORD, reinterpret_cast<const BYTE*>(big), size),
        ERROR_INVALID_PARAMETER)
        << size;
  }
  // Null data is refused with a size of 2, but accepted below with a size of 0, which stores an
  // empty value.
  EXPECT_EQ(RegSetValueExW(key_, L"Blob", 0, REG_BINARY, nullptr, 2), ERROR_INVALID_PARAMETER);
  // A value name may be 16383 characters long, not one more.
  const DWORD one = 1;
  const auto set_named = [&](size_t length) {
    return RegSetValueExW(key_, std::wstring(length, L'v').c_str(), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&one), sizeof one);
  };
  EXPECT_EQ(set_named(16383), ERROR_SUCCESS);
  EXPECT_EQ(set_named(16384), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExW(key_, L"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // Starts at 9 so that the 0 expected below can only come from the call.
  DWORD size = 9;
  EXPECT_EQ(RegQueryValueExW(key_, L"Empty", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 0u);
}

TEST_F(RegistryApi, ClosedForeignAndDeletedHandles) {
  HKEY key = nullptr;
  // A second handle to the fixture's key, so that closing it leaves key_ usable for the rest of
  // the test.
  ASSERT_EQ(RegOpenKeyExW(key_, nullptr, 0, 0, &key), ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(set_dword(key, L"X", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(key, L"X", nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(key, nullptr, 0, 0, &key), ERROR_INVALID_HANDLE);
  const HKEY garbage = reinterpret_cast<HKEY>(0x1234);
  EXPECT_EQ(set_dword(garbage, L"X", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);  // roots stay open
  EXPECT_EQ(RegCloseKey(HKEY_USERS), ERROR_SUCCESS);  // the last root
  // One step past the last root, to catch a range check that reaches too far.
  const HKEY past_the_roots = reinterpret_cast<HKEY>(reinterpret_cast<ULONG_PTR>(HKEY_USERS) + 1);
  EXPECT_EQ(RegCloseKey(past_the_roots), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExW(past_the_roots, nullptr, 0, 0, &key), ERROR_INVALID_HANDLE);

  // A key deleted from the console while the program holds it.
  ASSERT_EQ(set_dword(key_, L"Threshold", 7), ERROR_SUCCESS);
  ASSERT_TRUE(registry::installed()->remove("HKCU\\Software\\Tarnwick").ok());
  EXPECT_EQ(get_dword(key_, L"Threshold"), 0xDEADBEEFu);
  // The handle is still open, so the error names the deleted key and not a bad handle.
  EXPECT_EQ(set_dword(key_, L"Threshold", 8), ERROR_KEY_DELETED);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Tarnwick\\Kestrune", 0, 0, &key),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCloseKey(key_), ERROR_SUCCESS);
  // Keeps TearDown from closing the same handle a second time.
  key_ = nullptr;
}

// A plain TEST without the fixture, so no registry is installed and even the root handles are
// refused.
TEST(RegistryNotInstalled, CallsFailCleanly) {
  HKEY key = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, 0, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, 0, nullptr, &key, nullptr),
      ERROR_INVALID_HANDLE);
  EXPECT_EQ(set_dword(HKEY_CURRENT_USER, L"X", 1), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExW(HKEY_CURRENT_USER, L"X", nullptr, nullptr, nullptr, nullptr),
            ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_INVALID_HANDLE);
}

TEST(RegistryScopes, AHandleOfAReplacedRegistryIsInvalid) {
  registry::RegistryScope outer;
  HKEY key = nullptr;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Software", 0, nullptr, 0, 0, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  {
    // While the inner registry is installed, a handle from the outer one is unknown to it.
    registry::RegistryScope inner;
    EXPECT_EQ(set_dword(key, L"X", 1), ERROR_INVALID_HANDLE);
  }
  // The end of the inner scope puts the outer registry back, and its handle works again.
  EXPECT_EQ(set_dword(key, L"X", 1), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

}  // namespace
