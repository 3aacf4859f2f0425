// The storage's life: the root folder, the card list, the root volume's
// limit and the memory figures; and the installed instance.
#include "storage/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>

#include "kernel/host_error.h"
#include "kernel/host_file.h"
#include "kernel/line_text.h"
#include "kernel/utf8.h"
#include "storage/files.h"
#include "storage/paths.h"

namespace storage {
namespace {

constexpr const char* kCardListHeader = "# storage cards: total_kb free_kb created name";
// Cards are named in the survey's path buffer as "\NAME" with room for the
// terminator, so a name holds at most 254 characters.
constexpr size_t kMaxCardName = 254;

// Guards the pointer below and nothing inside the storage it points to; a storage's own state is
// under its mutex_.
std::mutex g_installed_mutex;
std::shared_ptr<Storage> g_installed;

// Whether `name` can name a card folder.
kernel::Status check_card_name(std::string_view name) {
  const auto refused = [](const char* why) { return kernel::Error(ERROR_INVALID_NAME, why); };
  std::wstring wide;
  if (name.empty()) return refused("card name is empty");
  if (!kernel::wide_from_utf8(name, &wide)) return refused("card name is not UTF-8");
  if (wide.size() > kMaxCardName || name.size() > NAME_MAX) return refused("card name is too long");
  if (name == "." || name == "..") return refused("card name cannot be . or ..");
  for (wchar_t c : wide)
    if (c == L'\\' || c == L'/' || reserved_char(c))
      return refused("card name holds a separator or reserved character");
  return {};
}

// Whether NAME with these sizes can be a card: the same rule for the
// console and the card-list file.
kernel::Status check_card(std::string_view name, uint64_t total_kb, uint64_t free_kb) {
  if (kernel::Status named = check_card_name(name); !named) return named;
  if (free_kb > total_kb)
    return kernel::Error(ERROR_INVALID_PARAMETER, "free size is larger than the total");
  // Sizes become bytes by a shift left of 10, so a larger total would lose its top bits. The free
  // size needs no test of its own, since the check above has already shown it to be no larger than
  // the total.
  if (total_kb > (UINT64_MAX >> 10))
    return kernel::Error(ERROR_INVALID_PARAMETER, "total size is too large");
  return {};
}

// "TOTAL_KB FREE_KB CREATED NAME": the sizes as the console takes them,
// CREATED 0 or 1, then one space and the name to the end of the line.
bool parse_card_line(std::string_view line, Card* card) {
  // Takes the next word and the single space after it. Extra spaces before a word are skipped, but
  // a word with no space after it fails, so a line that ends before the name is refused.
  auto word = [&line](std::string_view* out) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const size_t space = line.find(' ');
    if (space == std::string_view::npos) return false;
    *out = line.substr(0, space);
    line.remove_prefix(space + 1);
    return true;
  };
  std::string_view total, free, created;
  if (!word(&total) || !word(&free) || !word(&created)) return false;
  if (!parse_card_size(total, &card->total_kb) || !parse_card_size(free, &card->free_kb))
    return false;
  if (created != "0" && created != "1") return false;
  card->created = created == "1";
  card->name = std::string(line);
  return true;
}

// Orders names without regard to ASCII case, so "alpha" comes before "Beta". Names that differ in
// case alone fall back to the exact comparison, which keeps the order strict and the result of
// std::sort predictable.
bool card_order(const Card& a, const Card& b) {
  std::string x = a.name, y = b.name;
  for (char& c : x) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : y) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return x != y ? x < y : a.name < b.name;
}

// The device's figures are 32-bit, so larger values stick at the maximum instead of wrapping: 4
// GiB would otherwise be reported as 0.
uint32_t clamp32(uint64_t value) {
  return value > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(value);
}

struct HostMemory {
  MemoryFigures physical;
  uint64_t swap_total = 0, swap_free = 0;
};

// Reads "Key: number kB" lines; the extraction takes the key and number, and ignore drops the unit
// up to the line's end. If the file cannot be opened the loop never runs and the figures keep
// their initial values.
HostMemory read_host_memory() {
  HostMemory memory;
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t kb = 0;
  bool have_available = false;
  uint64_t mem_free = 0;
  while (in >> key >> kb) {
    in.ignore(64, '\n');
    if (key == "MemTotal:")
      memory.physical.total_phys = kb * 1024;
    else if (key == "MemAvailable:")
      memory.physical.avail_phys = kb * 1024, have_available = true;
    else if (key == "MemFree:")
      mem_free = kb * 1024;
    else if (key == "SwapTotal:")
      memory.swap_total = kb * 1024;
    else if (key == "SwapFree:")
      memory.swap_free = kb * 1024;
  }
  // Kernels without a MemAvailable line get MemFree instead, a lower figure because it leaves out
  // reclaimable cache.
  if (!have_available) memory.physical.avail_phys = mem_free;
  return memory;
}

}  // namespace

// With simulated figures the host is not consulted and the page file is reported as 0.
MEMORYSTATUS memory_status(const std::optional<MemoryFigures>& simulated) {
  HostMemory memory;
  if (simulated)
    memory.physical = *simulated;
  else
    memory = read_host_memory();
  const MemoryFigures& p = memory.physical;
  // Keeps available at or below total, so the unsigned subtraction for the load cannot wrap. With
  // 64 MiB total and 48 MiB available the load is 16 * 100 / 64 = 25 percent; a total of 0 gives a
  // load of 0 rather than a division by zero.
  const uint64_t avail = std::min(p.avail_phys, p.total_phys);
  MEMORYSTATUS status{};
  status.dwLength = sizeof(MEMORYSTATUS);
  status.dwMemoryLoad =
      p.total_phys ? static_cast<DWORD>((p.total_phys - avail) * 100 / p.total_phys) : 0;
  status.dwTotalPhys = clamp32(p.total_phys);
  status.dwAvailPhys = clamp32(avail);
  status.dwTotalPageFile = clamp32(memory.swap_total);
  status.dwAvailPageFile = clamp32(memory.swap_free);
  // A 32-bit device process: a 2 GiB address space, not otherwise tracked.
  status.dwTotalVirtual = 0x80000000u;
  status.dwAvailVirtual = 0x80000000u;
  return status;
}

// The order matters: the root descriptor comes first because later folder work is relative to it,
// and the cards are loaded before the limit is set because measuring the used space must leave out
// card folders. An early return drops the storage, whose destructor closes the descriptor if it
// was opened.
kernel::Result<std::shared_ptr<Storage>> Storage::open(const Options& options) {
  std::shared_ptr<Storage> storage(new Storage());
  storage->root_path_ = options.root;
  storage->card_list_path_ = options.card_list;
  storage->memory_ = options.memory;
  const std::string root = options.root.string();
  // An existing entry is accepted here whatever its kind; O_DIRECTORY in the open below then
  // refuses one that is not a folder.
  if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST)
    return kernel::Error::from_errno(errno, "cannot make the device root " + root, true);
  storage->root_fd_ = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (storage->root_fd_ < 0)
    return kernel::Error::from_errno(errno, "cannot open the device root " + root);
  if (kernel::Status loaded = storage->load_cards(); !loaded) return loaded.error();
  storage->set_root_limit(options.root_limit_bytes);
  return storage;
}

Storage::~Storage() {
  if (root_fd_ >= 0) ::close(root_fd_);
}

// Fills cards_ without taking the mutex, since open calls it before handing the storage to anyone.
// One bad line fails the whole load with its place in the file, rather than being skipped and then
// lost at the next save.
kernel::Status Storage::load_cards() {
  const std::string path = card_list_path_.string();
  const kernel::Result<std::optional<std::string>> text =
      kernel::read_file(path, kernel::kMaxRecordFile);
  if (!text) return text.error().within("cannot read the card list " + path);
  if (!*text) return {};  // no cards yet
  std::string_view rest = **text;
  // The number advances for blank and comment lines too, so an error names the line an editor
  // would show. A last line without a newline is handled by removing the rest of the text.
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A list edited on another system may end its lines with CR LF.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "card list " + path + " line " + std::to_string(number);
    Card card;
    if (!parse_card_line(line, &card))
      return kernel::Error(ERROR_INVALID_DATA, where + " is not \"TOTAL_KB FREE_KB CREATED NAME\"");
    if (kernel::Status checked = check_card(card.name, card.total_kb, card.free_kb); !checked)
      return kernel::Error(ERROR_INVALID_DATA, checked.error().within(where).message());
    for (const Card& other : cards_)
      if (same_name(other.name, card.name))
        return kernel::Error(ERROR_INVALID_DATA, where + ": card \"" + kernel::excerpt(card.name) +
                                                     "\" is listed twice");
    cards_.push_back(std::move(card));
  }
  std::sort(cards_.begin(), cards_.end(), card_order);
  return {};
}

// Writes the whole of cards_ in the form parse_card_line reads. The caller holds mutex_, and on
// failure must put cards_ back itself so that memory and disk agree.
kernel::Status Storage::save_cards_locked() {
  const std::string path = card_list_path_.string();
  std::string text = std::string(kCardListHeader) + "\n";
  for (const Card& card : cards_) {
    text += std::to_string(card.total_kb) + " " + std::to_string(card.free_kb) + " " +
            (card.created ? "1 " : "0 ") + card.name + "\n";
  }
  // A crash leaves either list, never half of one.
  if (kernel::Status written = kernel::write_file_atomically(path, text, 0644); !written)
    return written.error().within("cannot write the card list " + path);
  return {};
}

// The pointer leads into cards_, so it is good only while mutex_ is held and the list is
// unchanged.
const Card* Storage::card_locked(std::string_view name) const {
  for (const Card& card : cards_)
    if (same_name(card.name, name)) return &card;
  return nullptr;
}

// A card's own folder is an entry of the root volume, so a path of one name is not on the card:
// "\Storage Card" gives false, while "\Storage Card\a.txt" gives true if that card is listed.
bool Storage::on_card_locked(const std::vector<std::string>& parts) const {
  return parts.size() > 1 && card_locked(parts[0]) != nullptr;
}

// The whole text must be a decimal number: "64" passes, while "64k", "-1", " 64", an empty text
// and a number beyond 64 bits fail. On failure *kb may already have been written, so use it only
// after true.
bool parse_card_size(std::string_view text, uint64_t* kb) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *kb);
  return !text.empty() && error == std::errc() && stop == end;
}

// Adds a card or changes the sizes of one already listed, making its folder when there is none.
// Memory, disk list and folder change together: if the save fails, the old list comes back and a
// folder made here is removed again.
kernel::Status Storage::add_card(std::string_view name, uint64_t total_kb, uint64_t free_kb) {
  if (kernel::Status checked = check_card(name, total_kb, free_kb); !checked) return checked;
  std::lock_guard lock(mutex_);
  const std::vector<Card> before = cards_;
  struct stat status;
  const std::optional<std::string> existing = find_entry(root_fd_, std::string(name), &status);
  bool made = false;
  // The card takes the spelling found on disk, because list and remove_card later look the folder
  // up by its exact name. Adding "storage card" where "Storage Card" exists records "Storage
  // Card".
  std::string folder = existing.value_or(std::string(name));
  if (existing) {
    if (!S_ISDIR(status.st_mode))
      return kernel::Error(ERROR_ALREADY_EXISTS, "\"" + *existing + "\" is not a folder");
  } else {
    if (::mkdirat(root_fd_, folder.c_str(), 0755) != 0)
      return kernel::Error::from_errno(errno, "cannot make the folder " + folder, true);
    made = true;
  }
  auto it = std::find_if(cards_.begin(), cards_.end(),
                         [&](const Card& c) { return same_name(c.name, name); });
  if (it == cards_.end()) {
    cards_.push_back(Card{folder, total_kb, free_kb, made});
  } else {
    it->name = folder;
    it->total_kb = total_kb;
    it->free_kb = free_kb;
    // Once set, the flag survives later calls that find the folder in place; otherwise resizing a
    // card would make remove_card leave behind the folder it had brought.
    it->created = it->created || made;
  }
  std::sort(cards_.begin(), cards_.end(), card_order);
  if (kernel::Status saved = save_cards_locked(); !saved) {
    cards_ = before;
    if (made) ::unlinkat(root_fd_, folder.c_str(), AT_REMOVEDIR);
    return saved;
  }
  if (limit_) used_ = measure_used_locked();  // the folder's files left the root volume
  return {};
}

kernel::Status Storage::remove_card(std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto it = std::find_if(cards_.begin(), cards_.end(),
                               [&](const Card& c) { return same_name(c.name, name); });
  if (it == cards_.end())
    return kernel::Error(ERROR_NOT_FOUND, "no card \"" + std::string(name) + "\"");
  // A copy, because erase invalidates the iterator and the card is still needed for the rollback
  // and for removing its folder.
  const Card card = *it;
  cards_.erase(it);
  if (kernel::Status saved = save_cards_locked(); !saved) {
    cards_.push_back(card);
    std::sort(cards_.begin(), cards_.end(), card_order);
    return saved;
  }
  // Only an empty folder that the card itself brought goes; rmdir refuses a
  // folder with anything in it, so no user file can be lost here.
  if (card.created) ::unlinkat(root_fd_, card.name.c_str(), AT_REMOVEDIR);
  // If the folder stayed, it is now an ordinary one and its files count against the root limit, so
  // the used figure has to be taken afresh.
  if (limit_) used_ = measure_used_locked();
  return {};
}

std::vector<Card> Storage::cards() const {
  std::lock_guard lock(mutex_);
  return cards_;
}

std::vector<std::string> Storage::list() {
  std::lock_guard lock(mutex_);
  const VolumeFigures root = root_figures_locked();
  std::vector<std::string> lines{"root total_kb " + std::to_string(root.total_bytes >> 10) +
                                 " free_kb " + std::to_string(root.free_bytes >> 10)};
  for (const Card& card : cards_) {
    struct stat status;
    // A link in the card's place is not followed and so shows as missing, as does a plain file.
    const bool present =
        ::fstatat(root_fd_, card.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISDIR(status.st_mode);
    lines.push_back("card \"" + card.name + "\" total_kb " + std::to_string(card.total_kb) +
                    " free_kb " + std::to_string(card.free_kb) + (present ? "" : " missing"));
  }
  return lines;
}

// The used figure is kept only while there is a limit; without one the host's own figures serve.
// Setting a limit walks the whole tree with the mutex held, so it can take time on a large root.
void Storage::set_root_limit(std::optional<uint64_t> bytes) {
  std::lock_guard lock(mutex_);
  limit_ = bytes;
  used_ = bytes ? measure_used_locked() : 0;
}

void Storage::set_memory(std::optional<MemoryFigures> figures) {
  std::lock_guard lock(mutex_);
  memory_ = figures;
}

std::optional<uint64_t> Storage::root_limit() const {
  std::lock_guard lock(mutex_);
  return limit_;
}

std::optional<MemoryFigures> Storage::memory_figures() const {
  std::lock_guard lock(mutex_);
  return memory_;
}

// Copies the figures under the lock and lets go before memory_status, which may read a host file.
MEMORYSTATUS Storage::memory() {
  std::optional<MemoryFigures> figures;
  {
    std::lock_guard lock(mutex_);
    figures = memory_;
  }
  return memory_status(figures);
}

// Sums the lengths of regular files below the root, leaving out card folders. Links are neither
// counted nor followed, and entries that cannot be read are passed over, so the result is a best
// effort rather than an error. The caller holds mutex_, which card_locked relies on.
uint64_t Storage::measure_used_locked() {
  uint64_t used = 0;
  // Depth first; each folder's listing is closed before its sub-folders are
  // opened, so open descriptors stay bounded by the depth.
  std::vector<UniqueFd> pending;
  pending.emplace_back(::fcntl(root_fd_, F_DUPFD_CLOEXEC, 0));
  bool at_root = true;
  while (!pending.empty()) {
    UniqueFd folder = std::move(pending.back());
    pending.pop_back();
    if (!folder.valid()) continue;
    // Opening "." gives the listing a read position of its own. A duplicated descriptor shares its
    // position with root_fd_, so reading through it directly could start where an earlier listing
    // ended.
    const int listing = ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* stream = listing < 0 ? nullptr : ::fdopendir(listing);
    if (stream == nullptr) {
      // fdopendir takes over the descriptor only on success; after a failure it is still ours to
      // close.
      if (listing >= 0) ::close(listing);
      continue;
    }
    std::vector<std::string> folders;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      struct stat status;
      if (::fstatat(folder.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
      // A card's name counts as a card only directly below the root; a folder of the same name
      // deeper down is measured like any other.
      if (S_ISREG(status.st_mode))
        used += static_cast<uint64_t>(status.st_size);
      else if (S_ISDIR(status.st_mode) && !(at_root && card_locked(name)))
        folders.push_back(name);
    }
    ::closedir(stream);
    for (const std::string& name : folders)
      pending.emplace_back(
          ::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    at_root = false;
  }
  return used;
}

VolumeFigures Storage::root_figures_locked() {
  VolumeFigures figures;
  if (limit_) {
    figures.total_bytes = *limit_;
    // Files may already exceed a newly lowered limit: with a limit of 1000 and 1500 used, free is
    // 0, where the unsigned subtraction would wrap to a huge number.
    figures.free_bytes = *limit_ > used_ ? *limit_ - used_ : 0;
    figures.available_bytes = figures.free_bytes;
    return figures;
  }
  struct statvfs host;
  if (::fstatvfs(root_fd_, &host) == 0) {
    figures.total_bytes = static_cast<uint64_t>(host.f_blocks) * host.f_frsize;
    figures.free_bytes = static_cast<uint64_t>(host.f_bfree) * host.f_frsize;
    figures.available_bytes = static_cast<uint64_t>(host.f_bavail) * host.f_frsize;
  }
  return figures;
}

// The folder must exist even when it lies on a card, so a listed card whose folder is gone gives
// an error, not sizes. Card figures come from its record: 65536 KB is reported as 67108864 bytes.
// An empty path, or a first name that is no card, gives the root volume.
DWORD Storage::volume(std::wstring_view directory, VolumeFigures* figures) {
  std::vector<std::string> parts;
  if (const DWORD error = parse_device_path(directory, false, &parts)) return error;
  std::lock_guard lock(mutex_);
  if (!parts.empty()) {
    UniqueFd folder;
    if (const DWORD error = open_folder(root_fd_, parts, parts.size(), &folder)) return error;
    if (const Card* card = card_locked(parts[0])) {
      figures->total_bytes = card->total_kb << 10;
      figures->free_bytes = card->free_kb << 10;
      figures->available_bytes = figures->free_bytes;
      return 0;
    }
  }
  *figures = root_figures_locked();
  return 0;
}

// Scopes nest by each keeping the storage it replaced, so they must end in the reverse order of
// their making; otherwise the wrong storage would be put back.
StorageScope::StorageScope(std::shared_ptr<Storage> storage) {
  std::lock_guard lock(g_installed_mutex);
  previous_ = std::exchange(g_installed, std::move(storage));
}

StorageScope::~StorageScope() {
  // Declared before the lock so that it is destroyed after it: if this was the last owner, the
  // storage's destructor runs with the mutex already free.
  std::shared_ptr<Storage> leaving;  // released outside the lock
  std::lock_guard lock(g_installed_mutex);
  leaving = std::exchange(g_installed, std::move(previous_));
}

// Returns a shared owner, so a caller can go on using the storage even if its scope ends
// meanwhile. Null when none is installed.
std::shared_ptr<Storage> installed() {
  std::lock_guard lock(g_installed_mutex);
  return g_installed;
}

}  // namespace storage
