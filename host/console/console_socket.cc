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

std::string errno_text() { return std::strerror(errno); }

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

ClaimedSocket claim_console_socket(const std::string& path) {
  ClaimedSocket result;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof(address.sun_path)) {
    result.error = "console socket " + path + ": path too long for a socket";
    return result;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const auto* addr = reinterpret_cast<const sockaddr*>(&address);

  FolderLock lock(folder_of(path));
  // A folder that cannot be opened is no reason to refuse: the bind below
  // reports what is wrong with it.
  if (lock.error() == EWOULDBLOCK) {
    result.error = "console socket " + path + ": its folder is held by another device";
    return result;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      result.error = "console socket " + path + ": is a symbolic link; refused";
      return result;
    }
    if (!S_ISSOCK(st.st_mode)) {
      result.error = "console socket " + path + ": exists and is not a socket";
      return result;
    }
    // Non-blocking: a device that takes no connections must not hold this
    // start up for good.
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (probe < 0) {
      result.error = "console socket: " + errno_text();
      return result;
    }
    const int connected = connect(probe, addr, sizeof(address));
    const int connect_error = errno;
    close(probe);
    if (connected == 0) {
      result.error = "another device is running on " + path;
      return result;
    }
    if (connect_error != ECONNREFUSED) {
      result.error = "console socket " + path + ": " + std::strerror(connect_error);
      return result;
    }
    // Nobody listens: left behind by a run that crashed.
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      result.error = "console socket " + path + ": cannot remove stale socket: " + errno_text();
      return result;
    }
  } else if (errno != ENOENT) {
    result.error = "console socket " + path + ": " + errno_text();
    return result;
  }

  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    result.error = "console socket: " + errno_text();
    return result;
  }
  // Nobody can connect before listen(), so the mode is right before anyone
  // can use the socket.
  if (bind(fd, addr, sizeof(address)) != 0) {
    result.error = "console socket " + path + ": " + errno_text();
    close(fd);
    return result;
  }
  if (chmod(path.c_str(), 0600) != 0 || listen(fd, 16) != 0) {
    result.error = "console socket " + path + ": " + errno_text();
    close(fd);
    unlink(path.c_str());
    return result;
  }
  result.fd = fd;
  return result;
}

void release_console_socket(int fd, const std::string& path) {
  if (fd >= 0) close(fd);
  unlink(path.c_str());
}

}  // namespace host
