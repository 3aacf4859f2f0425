// The C calls of device/storage.h over the installed storage.
//
// Each call checks what the program passed, finds the installed storage
// (failing with ERROR_PATH_NOT_FOUND when there is none) and sets the last
// error from the storage's result.
#include <sys/stat.h>

#include <cerrno>
#include <cwchar>

#include "device/kernel.h"
#include "device/storage.h"
#include "kernel/handles.h"
#include "kernel/host_error.h"
#include "storage/files.h"
#include "storage/storage.h"

namespace {

using storage::FileObject;
using storage::SearchObject;

// The BOOL calls use this to record an error and return in one expression. Their TRUE returns do
// not pass through it, so TRUE says nothing about the last error.
BOOL fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The shared pointer keeps the storage alive until the calling function returns. On null the last
// error is already set, so callers just return their own failure value.
std::shared_ptr<storage::Storage> installed_or_fail() {
  std::shared_ptr<storage::Storage> s = storage::installed();
  if (!s) SetLastError(ERROR_PATH_NOT_FOUND);
  return s;
}

// The record is zeroed first because the name copy adds no terminator; with at most MAX_PATH - 1
// characters copied, the last one stays zero. FindEntry has no creation time, so the write time
// stands in for it.
void fill(const storage::FindEntry& entry, LPWIN32_FIND_DATAW data) {
  *data = WIN32_FIND_DATAW{};
  data->dwFileAttributes = entry.attributes;
  data->ftCreationTime = entry.written;
  data->ftLastAccessTime = entry.accessed;
  data->ftLastWriteTime = entry.written;
  // The size is split into two 32-bit halves: 5,000,000,000 bytes gives high 1 and low
  // 705,032,704.
  data->nFileSizeHigh = static_cast<DWORD>(entry.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(entry.size);
  // Listed names are shorter than MAX_PATH; see the search.
  entry.name.copy(data->cFileName, MAX_PATH - 1);
}

}  // namespace

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES,
                          DWORD creation, DWORD flags, HANDLE templateFile) {
  // Truncating needs GENERIC_WRITE, and only the low 16 bits of flags may be set. Those bits are
  // accepted but not passed on, so they do not change how the file is opened.
  const bool valid = name != nullptr && (access & ~(GENERIC_READ | GENERIC_WRITE)) == 0 &&
                     (share & ~(FILE_SHARE_READ | FILE_SHARE_WRITE)) == 0 &&
                     creation >= CREATE_NEW && creation <= TRUNCATE_EXISTING &&
                     !(creation == TRUNCATE_EXISTING && !(access & GENERIC_WRITE)) &&
                     (flags & ~0xFFFFu) == 0 && templateFile == nullptr;
  if (!valid) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto s = installed_or_fail();
  if (!s) return INVALID_HANDLE_VALUE;
  std::shared_ptr<FileObject> file;
  bool existed = false;
  if (const DWORD error = s->open_file(name, access, share, creation, false, &file, &existed)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // Only these two modes succeed whether or not the file was there, so only they need to tell the
  // caller which case it was.
  const bool reopened = existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS);
  HANDLE handle = kernel::insert_handle(std::move(file));
  // Set after the handle is inserted, so that nothing done on the way can overwrite it. A success
  // also clears any older error, because callers test for ERROR_ALREADY_EXISTS on a valid handle.
  SetLastError(reopened ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read,
                     LPOVERLAPPED overlapped) {
  auto file = kernel::lookup<FileObject>(handle);
  if (!file) return fail(ERROR_INVALID_HANDLE);
  // A null buffer is accepted when no bytes are asked for. On a refusal here the count is left
  // unwritten.
  if (read == nullptr || overlapped != nullptr || (buffer == nullptr && toRead > 0))
    return fail(ERROR_INVALID_PARAMETER);
  size_t done = 0;
  const DWORD error = file->storage->read(*file, buffer, toRead, &done);
  *read = static_cast<DWORD>(done);
  // The count is stored before the result is examined, so a read that fails midway still reports
  // the bytes it got. End of file is a success with a short or zero count.
  return error ? fail(error) : TRUE;
}

BOOL WINAPI WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                      LPOVERLAPPED overlapped) {
  auto file = kernel::lookup<FileObject>(handle);
  if (!file) return fail(ERROR_INVALID_HANDLE);
  if (written == nullptr || overlapped != nullptr || (buffer == nullptr && toWrite > 0))
    return fail(ERROR_INVALID_PARAMETER);
  size_t done = 0;
  const DWORD error = file->storage->write(*file, buffer, toWrite, &done);
  *written = static_cast<DWORD>(done);
  // As with reading, a failed write still reports how many bytes went out before the error.
  return error ? fail(error) : TRUE;
}

DWORD WINAPI GetFileSize(HANDLE handle, LPDWORD high) {
  auto file = kernel::lookup<FileObject>(handle);
  if (!file) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  struct stat status;
  if (::fstat(file->fd.get(), &status) != 0) {
    kernel::set_last_error_from_errno(errno);
    return INVALID_FILE_SIZE;
  }
  const auto size = static_cast<uint64_t>(status.st_size);
  // Without `high` the caller gets only the low half, and a file of 4 GB or more looks smaller
  // than it is.
  if (high) *high = static_cast<DWORD>(size >> 32);
  const auto low = static_cast<DWORD>(size);
  // A real size can have this low half: 0x1FFFFFFFF bytes gives high 1 and low 0xFFFFFFFF.
  // Clearing the last error is what lets the caller tell that from a failure.
  if (low == INVALID_FILE_SIZE) SetLastError(ERROR_SUCCESS);
  return low;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  if (name == nullptr) return fail(ERROR_INVALID_PARAMETER);
  auto s = installed_or_fail();
  if (!s) return FALSE;
  const DWORD error = s->delete_file(name);
  return error ? fail(error) : TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR existingName, LPCWSTR newName) {
  if (existingName == nullptr || newName == nullptr) return fail(ERROR_INVALID_PARAMETER);
  auto s = installed_or_fail();
  if (!s) return FALSE;
  const DWORD error = s->move_file(existingName, newName);
  return error ? fail(error) : TRUE;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (pattern == nullptr || data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto s = installed_or_fail();
  if (!s) return INVALID_HANDLE_VALUE;
  std::vector<storage::FindEntry> entries;
  if (const DWORD error = s->find(pattern, &entries)) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  // The list has at least one entry, since the storage's find reports an empty result as
  // ERROR_FILE_NOT_FOUND. This must come before the next line, which moves the list away.
  fill(entries.front(), data);
  return kernel::insert_handle(std::make_shared<SearchObject>(std::move(entries)));
}

BOOL WINAPI FindNextFileW(HANDLE handle, LPWIN32_FIND_DATAW data) {
  auto search = kernel::lookup<SearchObject>(handle);
  if (!search) return fail(ERROR_INVALID_HANDLE);
  if (data == nullptr) return fail(ERROR_INVALID_PARAMETER);
  // The atomic step hands two threads sharing the handle different entries.
  const size_t index = search->next.fetch_add(1);
  if (index >= search->entries.size()) {
    search->next = search->entries.size();  // stays at the end
    return fail(ERROR_NO_MORE_FILES);
  }
  fill(search->entries[index], data);
  return TRUE;
}

BOOL WINAPI FindClose(HANDLE handle) {
  // The typed lookup comes first, so a handle that does not give a SearchObject is refused before
  // anything is removed.
  if (!kernel::lookup<SearchObject>(handle) || !kernel::remove_handle(handle))
    return fail(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL WINAPI GetDiskFreeSpaceExW(LPCWSTR directory, PULARGE_INTEGER freeBytesAvailableToCaller,
                                PULARGE_INTEGER totalNumberOfBytes,
                                PULARGE_INTEGER totalNumberOfFreeBytes) {
  auto s = installed_or_fail();
  if (!s) return FALSE;
  storage::VolumeFigures figures;
  if (const DWORD error = s->volume(directory ? directory : L"", &figures)) return fail(error);
  // Each output is optional, and none is written when the volume query fails.
  if (freeBytesAvailableToCaller) freeBytesAvailableToCaller->QuadPart = figures.available_bytes;
  if (totalNumberOfBytes) totalNumberOfBytes->QuadPart = figures.total_bytes;
  if (totalNumberOfFreeBytes) totalNumberOfFreeBytes->QuadPart = figures.free_bytes;
  return TRUE;
}

void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (status == nullptr) {
    // The function returns nothing, so the last error is the only sign of a null argument.
    SetLastError(ERROR_INVALID_PARAMETER);
    return;
  }
  // Asks for the storage directly, because having none is not an error here: the figures then come
  // from memory_status without a value.
  auto s = storage::installed();
  *status = s ? s->memory() : storage::memory_status(std::nullopt);
}
