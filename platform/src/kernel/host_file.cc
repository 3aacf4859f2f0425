#include "kernel/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "kernel/host_error.h"

namespace kernel {
namespace {

// Closes a descriptor on every path out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the error a late write may surface here.
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Makes a new file of a unique name beside `path` and writes `text` to it;
// *temp gets its name. O_EXCL (inside mkostemp) never opens anything that
// was already there.
int write_temporary(const std::string& path, std::string_view text, mode_t mode,
                    std::string* temp) {
  *temp = path + ".XXXXXX";
  Descriptor fd(::mkostemp(temp->data(), O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    temp->clear();  // nothing was made
    return error;
  }
  // mkostemp makes the file 0600.
  if (::fchmod(fd.get(), mode) != 0) return errno;
  if (int error = write_all(fd.get(), text)) return error;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

}  // namespace

Result<std::optional<std::string>> read_file(const std::string& path, size_t limit) {
  const auto fail = [](int error, std::string why) {
    return Error(error_from_errno(error), std::move(why));
  };
  const auto host_failure = [&](int error) { return fail(error, std::strerror(error)); };
  const auto too_large = [&] {
    return fail(EFBIG, "larger than " + std::to_string(limit) + " bytes");
  };
  // O_NONBLOCK: opening a FIFO with no writer would wait for one.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>();
    return host_failure(errno);
  }
  struct stat status;
  if (::fstat(fd.get(), &status) != 0) return host_failure(errno);
  if (S_ISDIR(status.st_mode)) return host_failure(EISDIR);
  if (!S_ISREG(status.st_mode)) return fail(EINVAL, "not a regular file");
  if (static_cast<uint64_t>(status.st_size) > limit) return too_large();
  std::string text;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return host_failure(errno);
    }
    if (n == 0) return std::optional<std::string>(std::move(text));
    // The file may grow while it is read.
    if (text.size() + static_cast<size_t>(n) > limit) return too_large();
    text.append(buffer, static_cast<size_t>(n));
  }
}

Status write_file_atomically(const std::string& path, std::string_view text, mode_t mode) {
  std::string temp;
  int error = write_temporary(path, text, mode, &temp);
  if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    if (!temp.empty()) ::unlink(temp.c_str());
    return Error(error_from_errno(error, /*writing=*/true), std::strerror(error));
  }
  // The rename is durable once the folder is on disk. Past the rename the
  // new file is what every reader sees, so the change counts as made even
  // if the folder cannot be synced (a crash could then bring back the old
  // file, never a broken one).
  Descriptor folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) ::fsync(folder.get());
  return {};
}

}  // namespace kernel
