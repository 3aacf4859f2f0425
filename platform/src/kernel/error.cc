/*
 * Builds error lines that grow leftwards, the cause staying last and the code unchanged.
 */
#include "kernel/error.h"

#include <cstring>

#include "kernel/host_error.h"

namespace kernel {

Error Error::from_errno(int error, std::string_view what, bool writing) {
  assert(error != 0);
  // Copies strerror's text at once, since a later call may overwrite its buffer.
  return Error(error_from_errno(error, writing), std::string(what) + ": " + std::strerror(error));
}

Error Error::within(std::string_view context) const {
  return Error(code_, std::string(context) + ": " + message_);
}

}  // namespace kernel
