// A writer killed at any moment leaves a registry file that loads and holds
// a state the writer really passed through: the changes made through one
// key handle land together, or not at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "device/registry.h"
#include "registry/registry.h"
#include "registry_test_util.h"

namespace {

using registry_test::get_dword;
using registry_test::set_dword;
using registry_test::set_string;
using registry_test::TempFolder;

constexpr const wchar_t* kKey = L"Software\\Tarnwick\\Kestrune";
constexpr size_t kPaddingLength = 3000;  // makes each write long enough to be cut

std::wstring padding_for(DWORD n) {
  return std::to_wstring(n) + std::wstring(kPaddingLength, L'.');
}

// The child: goes on after the file's last step (Mirror), redoing a step an
// earlier child was killed in, one step of three changes (Counter, then
// Padding, then Mirror, each its own call, through one handle that is
// closed after them) at a time, and reports each finished step with a byte
// on `report`. Never returns.
[[noreturn]] void run_writer(const std::string& path, int report) {
  auto loaded = registry::Registry::load(path);
  if (!loaded) _exit(2);
  registry::RegistryScope scope(std::move(loaded).value());
  DWORD n = 0;
  for (;;) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      _exit(3);
    if (n == 0) n = get_dword(key, L"Mirror", 0);
    ++n;
    if (set_dword(key, L"Counter", n) != ERROR_SUCCESS ||
        set_string(key, L"Padding", padding_for(n)) ||
        set_dword(key, L"Mirror", n) != ERROR_SUCCESS || RegCloseKey(key) != ERROR_SUCCESS)
      _exit(4);
    const char done = 1;
    if (::write(report, &done, 1) != 1) _exit(5);
  }
}

// The step number held by Padding, or 0 when it is missing or malformed.
DWORD padding_number(HKEY key) {
  wchar_t text[kPaddingLength + 32];
  DWORD size = sizeof text;
  if (RegQueryValueExW(key, L"Padding", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size))
    return 0;
  const std::wstring s(text);
  const size_t dots = s.find(L'.');
  if (dots == std::wstring::npos || s.size() - dots != kPaddingLength) return 0;
  return static_cast<DWORD>(std::stoul(s.substr(0, dots)));
}

TEST(RegistryCrash, AKilledWriterAlwaysLeavesAWholeConsistentFile) {
  TempFolder folder;
  const std::string path = folder.file("registry.reg");
  std::mt19937 random(20240607);
  DWORD last_counter = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      run_writer(path, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    // Let the child finish a few steps, then kill it wherever it is: a
    // random spin moves the moment across its writes.
    const int steps = static_cast<int>(random() % 3);
    char byte;
    for (int i = 0; i < steps; ++i) ASSERT_EQ(::read(pipe_fds[0], &byte, 1), 1);
    volatile unsigned sink = 0;
    for (unsigned spin = random() % 400000; spin > 0; --spin) sink = sink + spin;
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own with " << WEXITSTATUS(status);
    ::close(pipe_fds[0]);

    auto loaded = registry::Registry::load(path);
    ASSERT_EQ(test_support::error_line(loaded), "");
    registry::RegistryScope scope(std::move(loaded).value());
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, 0, &key) != ERROR_SUCCESS) {
      ASSERT_EQ(last_counter, 0u) << "the key went away";
      continue;
    }
    const DWORD counter = get_dword(key, L"Counter", 0);
    const DWORD mirror = get_dword(key, L"Mirror", 0);
    const DWORD padding = padding_number(key);
    RegCloseKey(key);
    // A step's three changes are never seen apart.
    EXPECT_TRUE(counter == mirror && padding == mirror)
        << counter << " " << padding << " " << mirror;
    EXPECT_GE(counter, last_counter);
    EXPECT_GE(counter, static_cast<DWORD>(steps));
    last_counter = counter;
  }
  EXPECT_GT(last_counter, 100u);
}

}  // namespace
