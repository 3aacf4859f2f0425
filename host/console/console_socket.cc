#include "console_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "device_folder.h"

namespace host {
namespace {

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

kernel::Result<int> claim_console_socket(const std::string& path) {
  const std::string what = "console socket " + path;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return kernel::Error(ERROR_BAD_PATHNAME, what + ": path too long for a socket");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);

  // A folder that cannot be opened is no reason to refuse: the bind below
  // reports what is wrong with it.
  const kernel::Result<FolderLock> lock = hold_device_folder(folder_of(path));
  if (!lock && lock.error().code() == ERROR_SHARING_VIOLATION)
    return kernel::Error(ERROR_SHARING_VIOLATION, what + ": its folder is held by another device");
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode))
      return kernel::Error(ERROR_ACCESS_DENIED, what + ": is a symbolic link; refused");
    if (!S_ISSOCK(st.st_mode))
      return kernel::Error(ERROR_FILE_EXISTS, what + ": exists and is not a socket");
    // Non-blocking: a device that takes no connections must not hold this
    // start up for good.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) return kernel::Error::from_errno(errno, "console socket");
    const int connected = connect(probe, addr, sizeof(address));
    const int connect_error = errno;
    close(probe);
    if (connected == 0)
      return kernel::Error(ERROR_ALREADY_EXISTS, "another device is running on " + path);
    if (connect_error != ECONNREFUSED) return kernel::Error::from_errno(connect_error, what);
    // Nobody listens: left behind by a run that crashed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
      return kernel::Error::from_errno(errno, what + ": cannot remove stale socket", true);
  } else if (errno != ENOENT) {
    return kernel::Error::from_errno(errno, what);
  }

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return kernel::Error::from_errno(errno, "console socket");
  // Nobody can connect before listen(), so the mode is right before anyone
  // can use the socket.
  if (bind(fd, addr, sizeof(address)) != 0) {
    const kernel::Error error = kernel::Error::from_errno(errno, what, true);
    close(fd);
    return error;
  }
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    const kernel::Error error = kernel::Error::from_errno(errno, what, true);
    close(fd);
    unlink(path.c_str());
    return error;
  }
  return fd;
}

void release_console_socket(int fd, const std::string& path) {
  if (fd >= 0) close(fd);
  unlink(path.c_str());
}

}  // namespace host
