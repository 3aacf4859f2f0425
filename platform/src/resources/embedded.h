// Resource data embedded in the executable by kestrune_resources() (see
// cmake/resources.cmake). The generated source registers its bytes under a
// name during static initialisation; the host (or a test) then loads them
// with Module::load(embedded("name")).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace resources {

// Registers `size` bytes at `data` under `name`; the bytes and the name are
// static and must live for the whole run. A second registration of the same
// name replaces the first.
class EmbeddedRegistration {
 public:
  EmbeddedRegistration(const char* name, const unsigned char* data, size_t size);
};

// The bytes registered under `name`, or an empty span.
std::span<const uint8_t> embedded(const char* name);

}  // namespace resources
