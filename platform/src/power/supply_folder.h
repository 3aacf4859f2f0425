// The Linux power-supply class folder (normally /sys/class/power_supply;
// tests pass a fixture tree), kept open between readings: the folder
// itself, the folder of each supply and the files read in them.
//
// A reading lists the folder afresh: sysfs sends no inotify events, so a
// listing is how a supply that came or went is seen, and an entry whose
// inode changed is a supply that went and came back. A supply is read from
// its `uevent` when that names its properties (POWER_SUPPLY_ENERGY_NOW=...:
// every figure in one read, made by the kernel at one moment), else from
// its attribute files, one each. Every file is read again with pread on the
// descriptor kept since it was first read, since the kernel makes the text
// anew at every read from its start.
//
// A supply's own folder is listed when the supply comes; a file absent
// from that listing is never opened. The kernel never adds or takes away a
// supply's files, but a tree of files can: each supply folder is watched
// with inotify, and listed again (a file that left is closed, one that came
// or was replaced is opened when read) when something in it was made,
// removed or renamed; and so is the folder itself, opened again by its name
// when it was moved or removed. Without inotify every reading opens and
// lists every folder.
//
// Files are opened without blocking and kept only when they are regular
// files, and read only when short (an attribute is a line, a uevent at most
// a page): a FIFO, a folder, a device node or a huge file planted in the
// tree reads as absent. One thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace power {

// The attributes read, in one table with their file names (attribute_name).
enum class Attribute : uint8_t {
  type,
  scope,
  present,
  online,
  status,
  technology,
  voltage_now,
  voltage_min_design,
  energy_full,
  energy_now,
  charge_full,
  charge_now,
  capacity,
  current_now,
  power_now,
  temp,
};
inline constexpr size_t kAttributeCount = 16;
std::string_view attribute_name(Attribute attribute);

// One supply's attributes as read: each text without its trailing
// whitespace, or none when absent or not readable.
struct SupplyText {
  std::string name;  // its entry in the folder
  std::array<std::optional<std::string>, kAttributeCount> texts;

  const std::optional<std::string>& operator[](Attribute a) const {
    return texts[static_cast<size_t>(a)];
  }
};

class SupplyFolder {
 public:
  explicit SupplyFolder(std::string root);
  ~SupplyFolder();
  SupplyFolder(const SupplyFolder&) = delete;
  SupplyFolder& operator=(const SupplyFolder&) = delete;

  const std::string& root() const { return root_; }

  struct Listing {
    int error = 0;  // the errno that kept the folder from being listed, or 0
    size_t entries = 0;  // every entry listed, supply or not
    std::vector<SupplyText> supplies;  // the entries whose folder opened, by name
  };
  // Lists and reads the folder; what it gives stays until the next read.
  // From attribute files a supply's type is read last, so that one taken
  // out during the reading has none and does not count by halves.
  const Listing& read();

 private:
  // An open descriptor, closed with its owner.
  class Fd {
   public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept;
    int get() const { return fd_; }

   private:
    int fd_;
  };
  // A file of a supply's listing, opened when first read.
  struct File {
    uint64_t inode = 0;
    unsigned char type = 0;  // the listing's d_type
    bool opened = false;  // an open was tried
    Fd fd;  // none: not opened yet, or refused (no regular file)
  };
  // The attributes' files, then the uevent's.
  static constexpr size_t kUevent = kAttributeCount;
  struct Supply {
    uint64_t inode = 0;
    Fd dir;  // none: the entry is no folder that could be opened
    int watch = -1;  // its inotify watch, or -1
    bool listed = false;  // its files are in step with its folder
    uint64_t seen = 0;  // the reading that last listed it
    std::array<std::optional<File>, kAttributeCount + 1> files;  // none: absent
  };
  using Supplies = std::map<std::string, Supply, std::less<>>;

  // Marks what changed since the last reading: supply folders to list
  // again, the folder itself to open again.
  void take_events();
  bool open_root();
  int watch(int fd, uint32_t mask);
  // A supply first seen (or seen with another inode): its folder opened
  // and watched, its files not listed yet.
  Supply open_supply(const std::string& name, uint64_t inode);
  // Ends the watch of a supply that goes, unless another shares it.
  void unwatch(const Supply& supply);
  // Brings supply.files in step with its folder's listing.
  static void relist(Supply& supply);
  void read_supply(Supply& supply, SupplyText* text);
  // A file's whole text (at most `limit` bytes), or none.
  static std::optional<std::string_view> read_file(int dir, size_t index, File& file, char* buffer,
                                                   size_t limit);

  const std::string root_;
  Fd inotify_;  // none: every reading opens and lists every folder
  Fd root_fd_;  // none: to be opened (again) by its name
  int root_watch_ = -1;
  uint64_t reading_ = 0;
  Supplies supplies_;
  Listing listing_;
};

}  // namespace power
