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

// An attribute is one short line; anything longer is not one. A uevent
// is at most the kernel's page.
constexpr size_t kMaxAttribute = 128;
constexpr size_t kMaxUevent = 4096;

// Each attribute's file name and key in the uevent, in their order.
struct AttributeName {
  std::string_view file, uevent_key;
};
constexpr AttributeName kAttributeNames[kAttributeCount] = {
    {"type", "TYPE"},
    {"scope", "SCOPE"},
    {"present", "PRESENT"},
    {"online", "ONLINE"},
    {"status", "STATUS"},
    {"technology", "TECHNOLOGY"},
    {"voltage_now", "VOLTAGE_NOW"},
    {"voltage_min_design", "VOLTAGE_MIN_DESIGN"},
    {"energy_full", "ENERGY_FULL"},
    {"energy_now", "ENERGY_NOW"},
    {"charge_full", "CHARGE_FULL"},
    {"charge_now", "CHARGE_NOW"},
    {"capacity", "CAPACITY"},
    {"current_now", "CURRENT_NOW"},
    {"power_now", "POWER_NOW"},
    {"temp", "TEMP"},
};
constexpr std::string_view kUeventFile = "uevent";

std::string_view file_name(size_t index) {
  return index == kAttributeCount ? kUeventFile : kAttributeNames[index].file;
}

// What changes a folder's listing; and what makes the folder itself go.
constexpr uint32_t kListingChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
constexpr uint32_t kFolderGoes = IN_DELETE_SELF | IN_MOVE_SELF;

constexpr std::string_view kUeventPrefix = "POWER_SUPPLY_";

// The file of a supply's listing that is read, if `name` is one: an
// attribute's index, or kAttributeCount for the uevent.
std::optional<size_t> file_index(std::string_view name) {
  for (size_t i = 0; i < kAttributeCount; ++i)
    if (kAttributeNames[i].file == name) return i;
  if (name == kUeventFile) return kAttributeCount;
  return std::nullopt;
}

// The attribute a uevent key names (ENERGY_NOW: energy_now), if one read.
std::optional<size_t> uevent_index(std::string_view key) {
  for (size_t i = 0; i < kAttributeCount; ++i)
    if (kAttributeNames[i].uevent_key == key) return i;
  return std::nullopt;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Calls each(name, inode, type) for every entry of the open folder `fd`
// from its start, "." and ".." left out. Returns 0 or the errno of a failed
// listing (ENOENT: the folder was removed).
template <class Each>
int list_folder(int fd, Each&& each) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return errno;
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
  return kAttributeNames[static_cast<size_t>(attribute)].file;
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

int SupplyFolder::watch(int fd, uint32_t mask) {
  if (inotify_.get() < 0 || fd < 0) return -1;
  // Through the descriptor: the very folder opened, whatever has come
  // under its name since.
  return ::inotify_add_watch(inotify_.get(), ("/proc/self/fd/" + std::to_string(fd)).c_str(), mask);
}

void SupplyFolder::take_events() {
  if (inotify_.get() < 0) {
    root_fd_ = Fd();
    for (auto& [name, supply] : supplies_) supply.listed = false;
    return;
  }
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(inotify_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      const bool overflow = event->mask & IN_Q_OVERFLOW;
      if (overflow || event->wd == root_watch_) {
        root_fd_ = Fd();
        if (event->mask & IN_IGNORED) root_watch_ = -1;
      }
      for (auto& [name, supply] : supplies_) {
        if (!overflow && supply.watch != event->wd) continue;
        supply.listed = false;
        if (event->mask & IN_IGNORED) supply.watch = -1;  // the kernel took it away
      }
    }
  }
}

bool SupplyFolder::open_root() {
  root_fd_ = Fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root_fd_.get() < 0) return false;
  if (root_watch_ >= 0) ::inotify_rm_watch(inotify_.get(), root_watch_);
  root_watch_ = watch(root_fd_.get(), kFolderGoes);
  return true;
}

SupplyFolder::Supply SupplyFolder::open_supply(const std::string& name, uint64_t inode) {
  Supply supply;
  supply.inode = inode;
  supply.dir = Fd(::openat(root_fd_.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  supply.watch = watch(supply.dir.get(), kListingChanges);
  return supply;
}

void SupplyFolder::unwatch(const Supply& supply) {
  if (supply.watch < 0) return;
  for (const auto& [name, other] : supplies_)
    if (&other != &supply && other.watch == supply.watch) return;  // one folder, two names
  ::inotify_rm_watch(inotify_.get(), supply.watch);
}

const SupplyFolder::Listing& SupplyFolder::read() {
  Listing& listing = listing_;
  listing.error = 0;
  listing.entries = 0;
  take_events();
  const uint64_t reading = ++reading_;
  const auto each = [&](std::string_view name, uint64_t inode, unsigned char type) {
    ++listing.entries;
    // A supply is a folder, in sysfs a link to one; other files are not.
    if (type != DT_DIR && type != DT_LNK && type != DT_UNKNOWN) return;
    auto it = supplies_.find(name);
    if (it == supplies_.end()) {
      const std::string key(name);
      it = supplies_.emplace(key, open_supply(key, inode)).first;
    } else if (it->second.inode != inode || it->second.dir.get() < 0) {
      unwatch(it->second);
      it->second = open_supply(it->first, inode);
    }
    it->second.seen = reading;
  };
  if (root_fd_.get() < 0 && !open_root()) {
    listing.error = errno;
  } else {
    listing.error = list_folder(root_fd_.get(), each);
    // Removed or replaced since it was opened: the one under its name now.
    if (listing.error == ENOENT) {
      listing.entries = 0;
      listing.error = open_root() ? list_folder(root_fd_.get(), each) : errno;
    }
  }
  if (listing.error != 0) {
    root_fd_ = Fd();
    listing.entries = 0;
  }
  for (auto it = supplies_.begin(); it != supplies_.end();) {
    if (listing.error == 0 && it->second.seen == reading) {
      ++it;
      continue;
    }
    unwatch(it->second);
    it = supplies_.erase(it);
  }

  size_t count = 0;
  for (auto& [name, supply] : supplies_) {
    if (supply.dir.get() < 0) continue;  // gone between the listing and the opening
    if (!supply.listed || supply.watch < 0) relist(supply);
    supply.listed = true;
    if (listing.supplies.size() == count) listing.supplies.emplace_back();
    SupplyText& text = listing.supplies[count++];
    text.name = name;
    read_supply(supply, &text);
  }
  listing.supplies.resize(count);
  return listing;
}

void SupplyFolder::relist(Supply& supply) {
  struct Listed {
    uint64_t inode;
    unsigned char type;
  };
  std::array<std::optional<Listed>, kAttributeCount + 1> listed;
  if (list_folder(supply.dir.get(), [&](std::string_view name, uint64_t inode, unsigned char type) {
        if (auto i = file_index(name)) listed[*i] = Listed{inode, type};
      }) != 0)
    listed = {};  // gone while listed: no files
  for (size_t i = 0; i < listed.size(); ++i) {
    std::optional<File>& file = supply.files[i];
    if (!listed[i])
      file.reset();
    else if (!file || file->inode != listed[i]->inode)
      file.emplace(File{listed[i]->inode, listed[i]->type, false, Fd()});
  }
}

std::optional<std::string_view> SupplyFolder::read_file(int dir, size_t index, File& file,
                                                        char* buffer, size_t limit) {
  if (!file.opened) {
    file.opened = true;
    // Known not to be a regular file: never opened (a FIFO or a device).
    if (file.type != DT_REG && file.type != DT_UNKNOWN) return std::nullopt;
    // O_NONBLOCK: opening a FIFO planted in the tree must not wait for a
    // writer; the fstat then refuses it.
    Fd fd(::openat(dir, file_name(index).data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat st {};
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode))
      file.fd = std::move(fd);
  }
  if (file.fd.get() < 0) return std::nullopt;
  ssize_t n;
  do n = ::pread(file.fd.get(), buffer, limit + 1, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0 || static_cast<size_t>(n) > limit) return std::nullopt;
  return std::string_view(buffer, static_cast<size_t>(n));
}

void SupplyFolder::read_supply(Supply& supply, SupplyText* text) {
  for (auto& t : text->texts) t.reset();
  const int dir = supply.dir.get();
  char buffer[kMaxUevent + 1];
  if (std::optional<File>& uevent = supply.files[kUevent]) {
    if (auto whole = read_file(dir, kUevent, *uevent, buffer, kMaxUevent)) {
      bool named = false;
      for (std::string_view rest = *whole; !rest.empty();) {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!line.starts_with(kUeventPrefix)) continue;
        line.remove_prefix(kUeventPrefix.size());
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (auto i = uevent_index(line.substr(0, equals))) {
          text->texts[*i] = std::string(trimmed(line.substr(equals + 1)));
          named = true;
        }
      }
      if (named) {
        // Kernels before 5.8 leave the type out of the uevent.
        constexpr size_t kType = static_cast<size_t>(Attribute::type);
        if (!text->texts[kType] && supply.files[kType])
          if (auto type = read_file(dir, kType, *supply.files[kType], buffer, kMaxAttribute))
            text->texts[kType] = std::string(trimmed(*type));
        return;
      }
    }
  }
  static_assert(static_cast<size_t>(Attribute::type) == 0, "the type is read last");
  for (size_t i = kAttributeCount; i-- > 0;)  // backwards: the type last
    if (std::optional<File>& file = supply.files[i])
      if (auto whole = read_file(dir, i, *file, buffer, kMaxAttribute))
        text->texts[i] = std::string(trimmed(*whole));
}

}  // namespace power
