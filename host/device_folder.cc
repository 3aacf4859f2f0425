#include "device_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "kernel/host_error.h"
#include "kernel/line_text.h"

namespace host {
namespace {

// A path that the device names in its lines, the readiness line among
// them, must stay one line.
kernel::Status path_problem(const std::string& path) {
  if (!kernel::has_control_character(path)) return {};
  return kernel::Error(ERROR_INVALID_NAME, "device folder " + kernel::excerpt(path) +
                                               ": the path holds a control character; refused");
}

// Refuses a folder of this status that is not the user's own
// (ERROR_ACCESS_DENIED), the line saying why, for the caller to say which.
kernel::Status check_owned(const struct stat& st) {
  if (st.st_uid != geteuid())
    return kernel::Error(ERROR_ACCESS_DENIED,
                         "owned by another user (uid " + std::to_string(st.st_uid) + "); refused");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return kernel::Error(ERROR_ACCESS_DENIED,
                         std::string("open to others (mode ") + mode + "); refused (chmod 700 it)");
  }
  return {};
}

// root/ (the device file system) may be a symbolic link, a file system
// kept elsewhere; it is followed only to a folder that is the user's own as
// the device folder is, else the device's files, its event log among them,
// would go wherever the link points. A link to nothing is left to the
// storage, whose open of root/ says so.
kernel::Status root_problem(const std::string& folder) {
  const std::string root = folder + "/root";
  struct stat link {};
  if (lstat(root.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return {};
  struct stat st {};
  if (stat(root.c_str(), &st) != 0) return {};
  const kernel::Status owned = check_owned(st);
  if (owned) return {};
  std::error_code error;  // the folder the links end at, for the message
  const std::string target = std::filesystem::canonical(root, error).string();
  return owned.error().within("device root " + root + " -> " + kernel::excerpt(target));
}

}  // namespace

std::string default_device_dir(const char* xdg_state_home, const char* home) {
  if (xdg_state_home && xdg_state_home[0] == '/') return std::string(xdg_state_home) + "/kestrune";
  if (home && home[0] == '/') return std::string(home) + "/.local/state/kestrune";
  return {};
}

std::string absolute_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::vector<char> cwd(4096);
  if (!getcwd(cwd.data(), cwd.size())) return path;
  return std::string(cwd.data()) + "/" + path;
}

kernel::Status make_device_folder(const std::string& path) {
  if (path.empty())
    return kernel::Error(ERROR_PATH_NOT_FOUND,
                         "no device folder: set HOME or XDG_STATE_HOME, or give --device-dir");
  if (kernel::Status checked = path_problem(path); !checked) return checked;
  const std::string folder = "device folder " + path;
  // Create each missing component in turn, left to right.
  for (size_t end = 1; end <= path.size(); ++end) {
    if (end != path.size() && path[end] != '/') continue;
    const std::string part = path.substr(0, end);
    if (mkdir(part.c_str(), 0700) == 0) {
      // mkdir applies the umask; the device folder is private regardless.
      if (chmod(part.c_str(), 0700) != 0)
        return kernel::Error::from_errno(errno, "device folder " + part, true);
      continue;
    }
    if (errno != EEXIST)
      return kernel::Error::from_errno(errno, folder + ": cannot create " + part, true);
  }
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return kernel::Error::from_errno(errno, folder);
  if (!S_ISDIR(st.st_mode))
    return kernel::Error(kernel::error_from_errno(ENOTDIR), folder + ": not a directory");
  if (access(path.c_str(), R_OK | W_OK | X_OK) != 0)
    return kernel::Error::from_errno(errno, folder);
  if (kernel::Status checked = check_device_folder(path); !checked) return checked;
  return root_problem(path);
}

kernel::Status check_device_folder(const std::string& path) {
  if (kernel::Status checked = path_problem(path); !checked) return checked;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};  // nothing there yet (or make_device_folder says)
  if (const kernel::Status owned = check_owned(st); !owned)
    return owned.error().within("device folder " + path);
  return {};
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) close(fd_);
}

kernel::Result<FolderLock> hold_device_folder(const std::string& path) {
  FolderLock lock(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (lock.fd_ < 0) return kernel::Error::from_errno(errno, "device folder " + path);
  if (flock(lock.fd_, LOCK_EX | LOCK_NB) == 0) return lock;
  if (errno == EWOULDBLOCK)
    return kernel::Error(ERROR_SHARING_VIOLATION, "another device is running on " + path);
  return kernel::Error::from_errno(errno, "device folder " + path);
}

}  // namespace host
