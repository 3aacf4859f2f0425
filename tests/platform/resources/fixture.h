// The embedded test script (test.rc) as bytes and as the installed module.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "resources/embedded.h"
#include "resources/module.h"

namespace resources_test {

inline std::span<const uint8_t> test_res() { return resources::embedded("test"); }

inline std::unique_ptr<resources::Module> load_test_module() {
  auto module = resources::Module::load(test_res());
  EXPECT_TRUE(module.ok()) << module.error().message();
  return module ? std::move(module.value()) : nullptr;
}

// Installs a fresh module of the test script for the test's lifetime.
class InstalledTestModule : public ::testing::Test {
 protected:
  resources::ModuleScope scope_{load_test_module()};
};

// The offset an error's line names ("... at offset N (0xN)"), or SIZE_MAX
// when it names none.
inline size_t offset_named(const std::string& message) {
  const size_t at = message.rfind(" at offset ");
  if (at == std::string::npos) return SIZE_MAX;
  return std::stoull(message.substr(at + 11));
}

inline std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

}  // namespace resources_test
