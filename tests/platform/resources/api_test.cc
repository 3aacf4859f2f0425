/*
 * Checks the Win32 resource calls against the module that the fixture installs, and in the last
 * test with no module at all. A lookup yields an HRSRC, which LoadResource turns into a handle,
 * LockResource into a pointer and SizeofResource into a byte count; LoadStringW reaches string
 * tables directly. The last error outlives a call, so tests reset it with SetLastError(0) before
 * the failure they want to read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "device/kernel.h"
#include "device/resources.h"
#include "platform/resources/fixture.h"
#include "platform/resources/test_ids.h"

namespace {

using ApiTest = resources_test::InstalledTestModule;

std::string data_of(HRSRC found) {
  const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
  return data ? std::string(data, SizeofResource(nullptr, found)) : "<none>";
}

TEST_F(ApiTest, ModuleHandleIsTheInstalledModule) {
  HMODULE module = GetModuleHandleW(nullptr);
  // A null module name stands for the installed module, and the explicit handle must work in
  // FindResourceW just as null does elsewhere.
  EXPECT_EQ(module, scope_.get().handle());
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCE(IDM_OPTIONS), RT_MENU), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST_F(ApiTest, FindsByOrdinalAndByNameWithoutRegardToCase) {
  HRSRC ceux = FindResourceW(nullptr, L"hi_res_aware", L"Ceux");
  ASSERT_NE(ceux, nullptr);
  // The length is given because the expected bytes include a zero, where a plain literal would
  // stop after one byte.
  EXPECT_EQ(data_of(ceux), std::string("\x01\x00", 2));
  EXPECT_EQ(data_of(FindResourceW(nullptr, L"SAMPLE", RT_RCDATA)), std::string("ab\x34\x12", 4));
  HRSRC bar = FindResourceW(nullptr, MAKEINTRESOURCE(IDR_MENUBAR), RT_RCDATA);
  // 18 bytes are nine WORDs, so index 6 below is in range; the assertion ends the test before a
  // shorter block could be read past its end.
  ASSERT_EQ(SizeofResource(nullptr, bar), 18u);
  const auto* words = static_cast<const WORD*>(LockResource(LoadResource(nullptr, bar)));
  EXPECT_EQ(words[0], IDM_OPTIONS);
  EXPECT_EQ(words[2], 0xFFFE);
  EXPECT_EQ(words[6], IDS_OPTIONS);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % 4, 0u);
}

TEST_F(ApiTest, PrefersUsEnglishThenNeutralThenAnyLanguage) {
  // Each payload names the language of the entry picked, so the text shows how far down the order
  // the lookup had to go.
  EXPECT_EQ(data_of(FindResourceW(nullptr, MAKEINTRESOURCE(8), RT_RCDATA)), "en-us");
  EXPECT_EQ(data_of(FindResourceW(nullptr, MAKEINTRESOURCE(7), RT_RCDATA)), "neutral");
  EXPECT_EQ(data_of(FindResourceW(nullptr, MAKEINTRESOURCE(9), RT_RCDATA)), "de");
}

TEST_F(ApiTest, MissesFailCleanlyWithTheirReason) {
  // A made-up value matching no module; the call must reject it without relying on what it points
  // to.
  HMODULE stranger = reinterpret_cast<HMODULE>(uintptr_t{0x1000});
  struct Case {
    const char* label;
    HMODULE module;
    LPCWSTR name;
    LPCWSTR type;
    DWORD error;
  } cases[] = {
      {"wrong type", nullptr, MAKEINTRESOURCE(IDM_OPTIONS), RT_BITMAP,
       ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"wrong custom type", nullptr, L"HI_RES_AWARE", L"CEUY", ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"wrong name", nullptr, MAKEINTRESOURCE(999), RT_MENU, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"name for an ordinal", nullptr, L"102", RT_MENU, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"ordinal for a name", nullptr, MAKEINTRESOURCE(1), L"CEUX", ERROR_RESOURCE_NAME_NOT_FOUND},
      {"null name", nullptr, nullptr, RT_MENU, ERROR_INVALID_PARAMETER},
      {"null type", nullptr, MAKEINTRESOURCE(IDM_OPTIONS), nullptr, ERROR_INVALID_PARAMETER},
      {"other module", stranger, MAKEINTRESOURCE(IDM_OPTIONS), RT_MENU, ERROR_INVALID_HANDLE},
  };
  // An unknown type is reported ahead of the name, and a string of digits such as L"102" is looked
  // up as a name, not as ordinal 102.
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(FindResourceW(c.module, c.name, c.type), nullptr) << c.label;
    EXPECT_EQ(GetLastError(), c.error) << c.label;
  }
}

TEST_F(ApiTest, BadHandlesAreRefused) {
  HRSRC menu = FindResourceW(nullptr, MAKEINTRESOURCE(IDM_OPTIONS), RT_MENU);
  // Four bytes past a real HRSRC: not null and close to a valid one, so a mere null check would
  // let it through.
  HRSRC bogus = reinterpret_cast<HRSRC>(reinterpret_cast<char*>(menu) + 4);
  int local = 0;
  SetLastError(0);
  EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
  EXPECT_EQ(LockResource(&local), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  HGLOBAL data = LoadResource(nullptr, menu);
  // Only the exact start of a resource's data is accepted, so one byte further in is refused. For
  // a good handle the locked pointer equals the handle itself.
  EXPECT_EQ(LockResource(static_cast<char*>(data) + 1), nullptr);
  EXPECT_EQ(LockResource(data), data);
}

// The buffer size counts characters including the terminator, while the result leaves it out: size
// 7 holds the 6 of "Device", size 9 just fits the 8 of "Kestrune", and size 1 has room for the
// terminator alone. String ids are grouped in blocks of 16, so id 41 is slot 9 of the block that
// starts at 32.
TEST_F(ApiTest, LoadStringCopiesTruncatesAndTerminates) {
  struct Case {
    UINT id;
    int buffer_max;
    int result;
    const wchar_t* text;
  } cases[] = {
      {IDS_TITLE, 64, 8, L"Kestrune"},
      {IDS_MEMORY, 64, 13, L"Device Memory"},
      {IDS_OPTIONS, 64, 7, L"Options"},
      {IDS_MIDDLE, 64, 33, L"Forty, in the middle of its block"},
      {IDS_MEMORY, 7, 6, L"Device"},  // bufferMax - 1 characters
      {IDS_TITLE, 9, 8, L"Kestrune"},  // exactly fits
      {IDS_TITLE, 1, 0, L""},
      {4, 64, 0, L""},  // empty slot in a present block
      {41, 64, 0, L""},  // next to a present string
      {5000, 64, 0, L""},  // no such block
  };
  for (const Case& c : cases) {
    wchar_t buffer[64];
    // Filling with '#' makes a missing terminator show up, since the comparison would run on into
    // the filler.
    std::wmemset(buffer, L'#', 64);
    SetLastError(0);
    EXPECT_EQ(LoadStringW(nullptr, c.id, buffer, c.buffer_max), c.result) << c.id;
    EXPECT_STREQ(buffer, c.text) << c.id << " max " << c.buffer_max;
    // The row with size 1 also expects empty text, but there the string exists and was merely cut
    // to nothing, so no error is required of it.
    if (c.text[0] == L'\0' && c.buffer_max > 1) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND)) << c.id;
    }
  }
}

TEST_F(ApiTest, LoadStringWithNoBufferSizeHandsOutItsOwnCopy) {
  LPCWSTR text = nullptr;
  // With size 0 the buffer argument is really the address of a pointer, which receives the
  // string's location; hence the cast. The result is still the length, 13, and the text must be
  // terminated for the comparison to work.
  EXPECT_EQ(LoadStringW(nullptr, IDS_MEMORY, reinterpret_cast<LPWSTR>(&text), 0), 13);
  EXPECT_STREQ(text, L"Device Memory");
  wchar_t buffer[4];
  SetLastError(0);
  EXPECT_EQ(LoadStringW(nullptr, IDS_TITLE, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadStringW(nullptr, IDS_TITLE, buffer, -1), 0);
}

TEST(ApiWithoutModule, EveryCallFailsCleanly) {
  // Uses plain TEST so that no fixture installs a module. The check stops the test if one is still
  // installed, as the expected errors would not apply.
  ASSERT_EQ(resources::installed_module(), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetModuleHandleW(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCE(1), RT_MENU), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
  EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
  EXPECT_EQ(LockResource(nullptr), nullptr);
  EXPECT_EQ(SizeofResource(nullptr, nullptr), 0u);
  // Starts with text in it, so the empty result proves that a failing LoadStringW still writes a
  // terminator.
  wchar_t buffer[8] = L"junk";
  EXPECT_EQ(LoadStringW(nullptr, 1, buffer, 8), 0);
  EXPECT_STREQ(buffer, L"");
}

}  // namespace
