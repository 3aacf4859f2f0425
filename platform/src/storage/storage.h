// The device's storage: the host folder that is the device file system, its
// storage cards, its free-space limit and the memory figures it reports.
//
// The host (or a test) opens one Storage over a device folder and installs
// it with a StorageScope; the C calls of device/storage.h and device/stdio.h
// then work on it. Control calls return their errors as values: an empty
// string is success, anything else one line saying what was wrong. Nothing
// here throws. Every member is thread-safe.
//
// Storage cards are folders directly under the root that the device marks
// as cards. The marks, with each card's sizes, live in the card-list file
// (given at open, kept outside the root so the device cannot see or change
// it), one card a line, rewritten atomically on every change, so they
// survive a restart. A card's sizes are figures the device is told (a
// simulated card); writing files into its folder does not move them.
//
// The root volume reports the host file system's figures, unless it has a
// limit: then its total is the limit, its used bytes are the sizes of the
// files under the root outside the cards, and a write that would pass the
// limit fails with ERROR_DISK_FULL. Used bytes are measured when the limit is
// set and kept up to date by the device's own calls; a change made to the
// folder from the host meanwhile is picked up by setting the limit again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/storage.h"
#include "kernel/error.h"

namespace storage {

struct MemoryFigures {
  uint64_t total_phys = 0;  // bytes
  uint64_t avail_phys = 0;
  bool operator==(const MemoryFigures&) const = default;
};

struct Card {
  std::string name;  // the folder's name under the root, as it is on disk
  uint64_t total_kb = 0;
  uint64_t free_kb = 0;
  bool created = false;  // the folder was made by add_card
};

struct Options {
  std::filesystem::path root;  // the device root; created if missing
  std::filesystem::path card_list;  // the card-list file; need not exist yet
  std::optional<uint64_t> root_limit_bytes;  // none: the host's figures
  std::optional<MemoryFigures> memory;  // none: the host's /proc/meminfo
};

struct VolumeFigures {
  uint64_t total_bytes = 0;
  uint64_t free_bytes = 0;
  uint64_t available_bytes = 0;  // free bytes this caller may use
};

class FileObject;
struct FindEntry;

class Storage : public std::enable_shared_from_this<Storage> {
 public:
  // Opens the root folder (creating it if missing) and loads the card list.
  // Fails with one line (a card-list file that cannot be read is reported,
  // never emptied; one that does not parse is ERROR_INVALID_DATA).
  static kernel::Result<std::shared_ptr<Storage>> open(const Options& options);
  ~Storage();
  Storage(const Storage&) = delete;
  Storage& operator=(const Storage&) = delete;

  const std::filesystem::path& root() const { return root_path_; }

  // Marks the folder NAME under the root as a card with these sizes, making
  // the folder if it is missing; a name that is already a card gets the new
  // sizes. Refuses names with separators, "..", wildcards, drive colons or
  // control characters (ERROR_INVALID_NAME), free above total
  // (ERROR_INVALID_PARAMETER), and a name taken by a file
  // (ERROR_ALREADY_EXISTS). Nothing changes when the card list cannot be
  // written.
  kernel::Status add_card(std::string_view name, uint64_t total_kb, uint64_t free_kb);
  // Unmarks a card (ERROR_NOT_FOUND when there is none of that name). Its
  // folder is removed only when add_card made it and it is empty; a folder
  // that holds anything, or that was there before, stays as a plain folder.
  // User files are never deleted.
  kernel::Status remove_card(std::string_view name);
  std::vector<Card> cards() const;

  // One line for the root, then one a card, in the device's listing order:
  //   root total_kb 1024 free_kb 512
  //   card "Storage Card" total_kb 2048 free_kb 1000
  // A card whose folder has gone is listed with " missing" at the end.
  std::vector<std::string> list();

  // Sets or clears the root volume's limit, measuring the bytes in use.
  void set_root_limit(std::optional<uint64_t> bytes);
  // Sets the memory figures GlobalMemoryStatus reports, or back to the host's.
  void set_memory(std::optional<MemoryFigures> figures);
  // What the two calls above set (none: the host's figures).
  std::optional<uint64_t> root_limit() const;
  std::optional<MemoryFigures> memory_figures() const;

  // --- Back end of the C calls (device/storage.h, device/stdio.h). Each
  // returns 0 or a device error code.
  DWORD open_file(std::wstring_view name, DWORD access, DWORD share, DWORD creation, bool append,
                  std::shared_ptr<FileObject>* file, bool* existed);
  DWORD read(FileObject& file, void* buffer, size_t size, size_t* done);
  DWORD write(FileObject& file, const void* buffer, size_t size, size_t* done);
  DWORD delete_file(std::wstring_view name);
  DWORD move_file(std::wstring_view from, std::wstring_view to);
  DWORD find(std::wstring_view pattern, std::vector<FindEntry>* entries);
  DWORD volume(std::wstring_view directory, VolumeFigures* figures);
  MEMORYSTATUS memory();

  // Called by a FileObject as it closes.
  void release(FileObject& file);

 private:
  struct Key {
    dev_t device;
    ino_t inode;
    auto operator<=>(const Key&) const = default;
  };
  // What the opens of one file allow, counted.
  struct Opens {
    int readers = 0, writers = 0;  // opens with that access
    int deny_read = 0, deny_write = 0;  // opens that do not share it
  };

  Storage() = default;
  kernel::Status load_cards();
  kernel::Status save_cards_locked();
  const Card* card_locked(std::string_view name) const;
  bool on_card_locked(const std::vector<std::string>& parts) const;
  uint64_t measure_used_locked();
  VolumeFigures root_figures_locked();

  std::filesystem::path root_path_;
  std::filesystem::path card_list_path_;
  int root_fd_ = -1;

  mutable std::mutex mutex_;  // guards everything below
  std::vector<Card> cards_;
  std::map<Key, Opens> opens_;
  std::optional<uint64_t> limit_;
  uint64_t used_ = 0;  // bytes in use on the root volume, with a limit
  std::optional<MemoryFigures> memory_;
};

// Installs a storage for the scope's lifetime; the previous one comes back
// after. Calls that are running keep the storage they started with.
class StorageScope {
 public:
  explicit StorageScope(std::shared_ptr<Storage> storage);
  ~StorageScope();
  StorageScope(const StorageScope&) = delete;
  StorageScope& operator=(const StorageScope&) = delete;

 private:
  std::shared_ptr<Storage> previous_;
};

// A card size as the console and the card-list file take it: a whole
// number of KB in plain decimal digits (no sign, no blanks, at most
// 2^64 - 1). add_card checks the rest of a card's rules.
bool parse_card_size(std::string_view text, uint64_t* kb);

// The figures GlobalMemoryStatus reports: `simulated`, or the host's.
MEMORYSTATUS memory_status(const std::optional<MemoryFigures>& simulated);

// The installed storage, or null.
std::shared_ptr<Storage> installed();

}  // namespace storage
