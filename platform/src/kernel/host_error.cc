/*
 * Translates host errno values into device error codes through a single switch, and can also store
 * the result as the calling thread's last error.
 */
#include "kernel/host_error.h"

#include <cerrno>

#include "device/kernel.h"

namespace kernel {

DWORD error_from_errno(int error, bool writing) {
  switch (error) {
    // Zero counts as success, so passing it to set_last_error_from_errno overwrites an earlier
    // error with ERROR_SUCCESS.
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return ERROR_DISK_FULL;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case ELOOP:
      return ERROR_ACCESS_DENIED;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EBUSY:
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    default:
      // Only here does `writing` matter: EIO, for example, gives ERROR_WRITE_FAULT when it is true
      // and ERROR_READ_FAULT otherwise.
      return writing ? ERROR_WRITE_FAULT : ERROR_READ_FAULT;
  }
}

DWORD set_last_error_from_errno(int error, bool writing) {
  const DWORD code = error_from_errno(error, writing);
  SetLastError(code);
  return code;
}

}  // namespace kernel
