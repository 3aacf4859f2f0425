// The device's fopen: a C library stream (glibc fopencookie) over one open
// of the storage's own file object, so the stream obeys share modes and the
// volume's free space like any other open.
#define KESTRUNE_HOST_STDIO
#include "device/stdio.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel/utf8.h"
#include "storage/files.h"
#include "storage/paths.h"
#include "storage/storage.h"

namespace storage {
namespace {

int errno_from_error(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

// The stream's cookie: it owns the open for as long as the stream lives.
struct Stream {
  std::shared_ptr<FileObject> file;
};

ssize_t stream_read(void* cookie, char* buffer, size_t size) {
  FileObject& file = *static_cast<Stream*>(cookie)->file;
  size_t done = 0;
  if (const DWORD error = file.storage->read(file, buffer, size, &done)) {
    errno = errno_from_error(error);
    return -1;
  }
  return static_cast<ssize_t>(done);
}

// The C library takes a short count (0 included) as a failed write and
// marks the stream in error, so fflush and fclose report EOF.
ssize_t stream_write(void* cookie, const char* buffer, size_t size) {
  FileObject& file = *static_cast<Stream*>(cookie)->file;
  size_t done = 0;
  if (const DWORD error = file.storage->write(file, buffer, size, &done)) {
    errno = errno_from_error(error);
  }
  return static_cast<ssize_t>(done);
}

int stream_seek(void* cookie, off64_t* offset, int whence) {
  FileObject& file = *static_cast<Stream*>(cookie)->file;
  const off64_t position = ::lseek64(file.fd.get(), *offset, whence);
  if (position < 0) return -1;
  *offset = position;
  return 0;
}

int stream_close(void* cookie) {
  delete static_cast<Stream*>(cookie);
  return 0;
}

struct Mode {
  DWORD access = 0;
  DWORD creation = 0;
  bool append = false;
};

bool parse_mode(const char* text, Mode* mode) {
  switch (text[0]) {
    case 'r':
      *mode = {GENERIC_READ, OPEN_EXISTING, false};
      break;
    case 'w':
      *mode = {GENERIC_WRITE, CREATE_ALWAYS, false};
      break;
    case 'a':
      *mode = {GENERIC_WRITE, OPEN_ALWAYS, true};
      break;
    default:
      return false;
  }
  for (const char* c = text + 1; *c; ++c) {
    if (*c == '+')
      mode->access = GENERIC_READ | GENERIC_WRITE;
    else if (*c != 'b' && *c != 't')
      return false;
  }
  return true;
}

}  // namespace
}  // namespace storage

FILE* device_fopen(const char* name, const char* mode_text) {
  using namespace storage;
  Mode mode;
  std::wstring wide;
  if (name == nullptr || mode_text == nullptr || !parse_mode(mode_text, &mode) ||
      !kernel::wide_from_utf8(name, &wide)) {
    errno = EINVAL;
    return nullptr;
  }
  std::shared_ptr<Storage> s = installed();
  if (!s) {
    errno = ENODEV;
    return nullptr;
  }
  // A stream lets others read and write the file meanwhile, as the C
  // library's own opens do; an exclusive open elsewhere still refuses it.
  auto stream = std::make_unique<Stream>();
  bool existed = false;
  if (const DWORD error = s->open_file(wide, mode.access, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       mode.creation, mode.append, &stream->file, &existed)) {
    errno = errno_from_error(error);
    return nullptr;
  }
  // The C library checks only the mode letters it knows; "t" is ours.
  std::string library_mode;
  for (const char* c = mode_text; *c; ++c)
    if (*c != 't') library_mode.push_back(*c);
  const cookie_io_functions_t functions{stream_read, stream_write, stream_seek, stream_close};
  FILE* file = ::fopencookie(stream.get(), library_mode.c_str(), functions);
  if (file == nullptr) return nullptr;  // errno is set; the open closes with `stream`
  stream.release();  // the stream owns it now, until stream_close
  return file;
}
