// The objects behind file and search handles.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "device/storage.h"
#include "kernel/handles.h"
#include "storage/paths.h"
#include "storage/storage.h"

namespace storage {

// One open of a file: a host descriptor with its own position, the access
// it was opened for and what it shares. Registered with its storage's share
// table for as long as it lives; streams (device_fopen) hold one too.
class FileObject : public kernel::KernelObject {
 public:
  FileObject(std::shared_ptr<Storage> storage, UniqueFd fd, DWORD access, DWORD share, dev_t device,
             ino_t inode, bool root_volume, bool append)
      : storage(std::move(storage)),
        fd(std::move(fd)),
        access(access),
        share(share),
        device(device),
        inode(inode),
        root_volume(root_volume),
        append(append) {}
  ~FileObject() override { storage->release(*this); }

  const std::shared_ptr<Storage> storage;
  const UniqueFd fd;
  const DWORD access;
  const DWORD share;
  const dev_t device;
  const ino_t inode;
  const bool root_volume;  // counts against the root volume's limit
  const bool append;  // every write goes to the end (stream mode "a")
};

// One listed entry of a search.
struct FindEntry {
  std::wstring name;
  DWORD attributes = 0;
  uint64_t size = 0;
  FILETIME written{};
  FILETIME accessed{};
};

// A search in progress: the listing taken at FindFirstFileW.
class SearchObject : public kernel::KernelObject {
 public:
  explicit SearchObject(std::vector<FindEntry> entries) : entries(std::move(entries)) {}
  const std::vector<FindEntry> entries;
  std::atomic<size_t> next{1};  // the first entry went out with FindFirstFileW
};

}  // namespace storage
