#include "power/supply_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace power {
namespace {

// An attribute is one short line; anything longer is not one.
constexpr size_t kMaxAttribute = 128;

constexpr std::string_view kAttributeNames[kAttributeCount] = {
    "type",        "scope",       "present",     "online",
    "status",      "technology",  "voltage_now", "voltage_min_design",
    "energy_full", "energy_now",  "charge_full", "charge_now",
    "capacity",    "current_now", "power_now",   "temp",
};

// What changes a supply folder's listing.
constexpr uint32_t kListingChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

std::optional<size_t> attribute_index(std::string_view name) {
  for (size_t i = 0; i < kAttributeCount; ++i)
    if (kAttributeNames[i] == name) return i;
  return std::nullopt;
}

// Calls each(name, inode, type) for every entry of the open folder `fd`
// from where its offset stands, "." and ".." left out. Returns 0 or the
// errno of a failed listing.
template <class Each>
int list_folder(int fd, Each&& each) {
  alignas(dirent64) char buffer[4096];
  for (;;) {
    const ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name != "." && name != "..") each(name, entry->d_ino, entry->d_type);
    }
  }
}

}  // namespace

std::string_view attribute_name(Attribute attribute) {
  return kAttributeNames[static_cast<size_t>(attribute)];
}

SupplyFolder::Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

SupplyFolder::Fd& SupplyFolder::Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SupplyFolder::SupplyFolder(std::string root)
    : root_(std::move(root)), inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

SupplyFolder::~SupplyFolder() = default;

void SupplyFolder::take_events() {
  if (inotify_.get() < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      for (auto& [name, supply] : supplies_) {
        if (event->mask & IN_Q_OVERFLOW) {
          supply.listed = false;
        } else if (supply.watch == event->wd) {
          supply.listed = false;
          if (event->mask & IN_IGNORED) supply.watch = -1;  // the kernel took it away
        }
      }
    }
  }
}

void SupplyFolder::unwatch(const Supply& supply, const std::map<std::string, Supply>& kept) {
  if (supply.watch < 0) return;
  for (const auto& [name, other] : kept)
    if (other.watch == supply.watch) return;  // one folder under two names
  ::inotify_rm_watch(inotify_.get(), supply.watch);
}

SupplyFolder::Supply SupplyFolder::open_supply(int root_fd, const std::string& name,
                                               uint64_t inode) {
  Supply supply;
  supply.inode = inode;
  supply.dir = Fd(::openat(root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Watched through its descriptor: the very folder opened, whatever has
  // come under its name since.
  if (supply.dir.get() >= 0 && inotify_.get() >= 0)
    supply.watch = ::inotify_add_watch(
        inotify_.get(), ("/proc/self/fd/" + std::to_string(supply.dir.get())).c_str(),
        kListingChanges);
  return supply;
}

SupplyFolder::Listing SupplyFolder::read() {
  Listing listing;
  take_events();
  // The folder itself by its name each time: one that was replaced or came
  // back is the one read.
  Fd root(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::map<std::string, Supply> listed;
  const auto each = [&](std::string_view name, uint64_t inode, unsigned char type) {
    ++listing.entries;
    // A supply is a folder, in sysfs a link to one; other files are not.
    if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;
    const std::string key(name);
    auto kept = supplies_.find(key);
    if (kept != supplies_.end() && kept->second.inode == inode && kept->second.dir.get() >= 0) {
      listed.emplace(key, std::move(kept->second));
      supplies_.erase(kept);
    } else {
      listed.emplace(key, open_supply(root.get(), key, inode));
    }
  };
  listing.error = root.get() < 0 ? errno : list_folder(root.get(), each);
  if (listing.error != 0) {  // nothing listed: every supply goes
    listing.entries = 0;
    supplies_.merge(listed);
    listed.clear();
  }
  for (const auto& [name, supply] : supplies_) unwatch(supply, listed);  // no longer listed
  supplies_ = std::move(listed);

  static_assert(static_cast<size_t>(Attribute::type) == 0, "the type is read last");
  for (auto& [name, supply] : supplies_) {
    if (supply.dir.get() < 0) continue;  // gone between the listing and the opening
    if (!supply.listed || supply.watch < 0) relist(supply);
    supply.listed = true;
    SupplyText text;
    text.name = name;
    for (size_t i = kAttributeCount; i-- > 0;)  // backwards: the type last
      if (supply.files[i]) text.texts[i] = read_text(*supply.files[i]);
    listing.supplies.push_back(std::move(text));
  }
  return listing;
}

void SupplyFolder::relist(Supply& supply) {
  struct Listed {
    uint64_t inode;
    unsigned char type;
  };
  std::array<std::optional<Listed>, kAttributeCount> listed;
  const int dir = supply.dir.get();
  if (::lseek(dir, 0, SEEK_SET) < 0 ||
      list_folder(dir, [&](std::string_view name, uint64_t inode, unsigned char type) {
        if (auto i = attribute_index(name)) listed[*i] = Listed{inode, type};
      }) != 0)
    listed = {};  // gone while listed: no attributes
  for (size_t i = 0; i < kAttributeCount; ++i) {
    std::optional<File>& file = supply.files[i];
    if (!listed[i]) {
      file.reset();
      continue;
    }
    if (file && file->inode == listed[i]->inode) continue;
    file.emplace();
    file->inode = listed[i]->inode;
    // Known not to be a regular file: never opened (a FIFO or a device).
    if (listed[i]->type != DT_REG && listed[i]->type != DT_UNKNOWN) continue;
    // O_NONBLOCK: opening a FIFO planted in the tree must not wait for a
    // writer; the fstat then refuses it.
    Fd fd(::openat(dir, kAttributeNames[i].data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
      file->fd = std::move(fd);
  }
}

std::optional<std::string> SupplyFolder::read_text(const File& file) {
  if (file.fd.get() < 0) return std::nullopt;
  char buffer[kMaxAttribute + 1];
  ssize_t n;
  do n = ::pread(file.fd.get(), buffer, sizeof buffer, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0 || static_cast<size_t>(n) > kMaxAttribute) return std::nullopt;
  std::string text(buffer, static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.pop_back();
  return text;
}

}  // namespace power
