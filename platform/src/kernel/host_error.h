// The one place where host failures (errno) become device result codes.
#pragma once

#include "device/types.h"

namespace kernel {

// The device result code for a host errno value: ENOENT gives
// ERROR_FILE_NOT_FOUND, ENOSPC ERROR_DISK_FULL, EACCES ERROR_ACCESS_DENIED...
// Anything unexpected becomes ERROR_WRITE_FAULT or ERROR_READ_FAULT by
// `writing`.
DWORD error_from_errno(int error, bool writing = false);

// Sets the calling thread's last error from `error` and returns the code.
DWORD set_last_error_from_errno(int error, bool writing = false);

}  // namespace kernel
