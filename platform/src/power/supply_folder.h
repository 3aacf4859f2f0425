// The Linux power-supply class folder (normally /sys/class/power_supply;
// tests pass a fixture tree), kept open between readings: the folder of
// each supply and every attribute file the sysfs source reads.
//
// A reading lists the folder afresh: sysfs sends no inotify events, so a
// listing is how a supply that came or went is seen, and an entry whose
// inode changed is a supply that went and came back. Each attribute is read
// again with pread on the descriptor kept since it was first seen, since
// the kernel makes an attribute's text anew at every read from its start.
// A supply's own folder is listed when the supply comes; an attribute
// absent from that listing is never opened. The kernel never adds or takes
// away a supply's attributes, but a tree of files can: each supply folder
// is watched with inotify, and listed again (a file that left is closed,
// one that came or was replaced is opened) when something in it was made,
// removed or renamed. Without inotify every reading lists every folder.
//
// Attributes are opened without blocking and kept only when they are
// regular files, and read only when at most a short line: a FIFO, a folder,
// a device node or a huge file planted in the tree reads as absent. One
// thread at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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
// whitespace, or none when the file is absent or could not be read.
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
  // Lists and reads the folder. A supply's type is read last, so that one
  // taken out during the reading has none and does not count by halves.
  Listing read();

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
  struct File {
    uint64_t inode = 0;
    Fd fd;  // none: there, but refused (no regular file)
  };
  struct Supply {
    uint64_t inode = 0;
    Fd dir;  // none: the entry is no folder that could be opened
    int watch = -1;  // its inotify watch, or -1
    bool listed = false;  // its files are in step with its folder
    std::array<std::optional<File>, kAttributeCount> files;  // none: absent
  };
  // A supply first seen (or seen with another inode): its folder opened
  // and watched, its files not listed yet.
  Supply open_supply(int root_fd, const std::string& name, uint64_t inode);
  // Marks the supplies whose folders changed since the last reading.
  void take_events();
  // Ends the watch of a supply no longer listed, unless one `kept` shares it.
  void unwatch(const Supply& supply, const std::map<std::string, Supply>& kept);
  // Brings supply.files in step with its folder's listing.
  static void relist(Supply& supply);
  static std::optional<std::string> read_text(const File& file);

  const std::string root_;
  Fd inotify_;  // none: every reading lists every folder
  std::map<std::string, Supply> supplies_;
};

}  // namespace power
