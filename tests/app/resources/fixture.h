// The program's compiled resources, loaded from the bytes embedded under
// "kestrune", and small helpers to print what the decoders make of them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

#include "resources/embedded.h"
#include "resources/module.h"

namespace app_resources_test {

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = resources::Module::load(resources::embedded("kestrune"));
    ASSERT_TRUE(loaded.ok()) << loaded.error().message();
    module_ = std::move(loaded.value());
  }

  // The data of the resource of `type` and `name`; empty (and a failure)
  // when there is none.
  std::span<const uint8_t> data(const resources::ResourceId& type,
                                const resources::ResourceId& name) {
    const resources::Entry* entry = module_->find(type, name);
    EXPECT_NE(entry, nullptr) << type.to_string() << " " << name.to_string();
    return entry ? entry->data : std::span<const uint8_t>{};
  }
  std::span<const uint8_t> data(WORD type, WORD name) {
    return data(resources::ResourceId::from_ordinal(type),
                resources::ResourceId::from_ordinal(name));
  }

  std::unique_ptr<resources::Module> module_;
};

// Wide text as ASCII, with "\n" for a line break, so a table can show it.
inline std::string narrow(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) {
    if (c == L'\n')
      out += "\\n";
    else
      out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  }
  return out;
}

}  // namespace app_resources_test
