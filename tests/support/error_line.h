// The line of a failed kernel::Status or kernel::Result, or "" for
// success: a test compares an outcome whole, and a failure shows its line.
// A failed comparison of two kernel::Errors shows their codes and lines.
#pragma once

#include <ostream>
#include <string>

#include "kernel/error.h"

namespace kernel {

inline void PrintTo(const Error& error, std::ostream* out) {
  *out << "error " << error.code() << " \"" << error.message() << "\"";
}

}  // namespace kernel

namespace test_support {

inline std::string error_line(const kernel::Status& status) {
  return status ? std::string() : status.error().message();
}

template <class T>
std::string error_line(const kernel::Result<T>& result) {
  return result ? std::string() : result.error().message();
}

}  // namespace test_support
