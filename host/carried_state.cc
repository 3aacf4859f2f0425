/*
 * Turns a device's state into one line of words and back, and passes that line through an
 * in-memory file from one process image to the next. encode and decode walk the same fields in the
 * same order, so a change to one needs the same change in the other and a new leading version
 * number. leave_for_next_run writes and seals the file, then names its descriptor in the
 * environment; take_from_previous_run checks the seal, reads the file and decodes it, refusing
 * text that does not parse whole.
 */
#include "carried_state.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>

namespace host {
namespace {

// Printable ASCII other than space and '%' stands for itself; every other
// byte is %HH. An empty string is "%".
std::string escape(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, byte 0xE9 would be negative; as unsigned it is 233, giving digits 14
    // and 9 and so %E9.
    const auto u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F && c != '%') {
      out += c;
    } else {
      out += '%';
      out += kDigits[u >> 4];
      out += kDigits[u & 15];
    }
  }
  // An empty word would vanish between the separating spaces. A lone % cannot be mistaken for
  // data, since a real percent sign becomes %25.
  return out.empty() ? "%" : out;
}

std::optional<std::string> unescape(const std::string& text) {
  if (text == "%") return std::string();
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    unsigned value = 0;
    if (i + 3 > text.size()) return std::nullopt;
    const auto [end, ec] = std::from_chars(text.data() + i + 1, text.data() + i + 3, value, 16);
    // from_chars stops quietly at the first character that is no digit, so %4G parses as 4 and
    // only the end check refuses it.
    if (ec != std::errc() || end != text.data() + i + 3) return std::nullopt;
    out += static_cast<char>(value);
    i += 2;
  }
  return out;
}

// The whole word must be a number that fits T: 12x is refused, and so is 256 for a BYTE.
// from_chars reads a BYTE as a number, where >> would take one character.
template <class T>
bool read_number(std::istringstream& in, T& out) {
  std::string word;
  if (!(in >> word)) return false;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), out);
  return ec == std::errc() && end == word.data() + word.size();
}

bool read_flag(std::istringstream& in, bool& out) {
  int value = 0;
  if (!read_number(in, value) || (value != 0 && value != 1)) return false;
  out = value == 1;
  return true;
}

bool read_escaped(std::istringstream& in, std::string& out) {
  std::string word;
  if (!(in >> word)) return false;
  auto bytes = unescape(word);
  if (!bytes) return false;
  out = std::move(*bytes);
  return true;
}

// A count, then that many escaped words.
bool read_lines(std::istringstream& in, std::vector<std::string>& lines) {
  size_t count = 0;
  if (!read_number(in, count)) return false;
  for (size_t i = 0; i < count; ++i) {
    std::string line;
    if (!read_escaped(in, line)) return false;
    lines.push_back(std::move(line));
  }
  return true;
}

// A count, then each line: "+TEXT" (escaped), or "-" for one too long.
void write_input_lines(std::ostringstream& out, const std::deque<LineFramer::Line>& lines) {
  out << ' ' << lines.size();
  // The + stays outside the escaping, so a line whose text is - becomes +- and an empty one +%,
  // and neither is confused with the too-long mark.
  for (const auto& line : lines) out << ' ' << (line.too_long ? "-" : "+" + escape(line.text));
}

bool read_input_lines(std::istringstream& in, std::deque<LineFramer::Line>& lines) {
  size_t count = 0;
  if (!read_number(in, count)) return false;
  for (size_t i = 0; i < count; ++i) {
    std::string word;
    if (!(in >> word)) return false;
    if (word == "-") {
      lines.push_back({{}, true});
      continue;
    }
    if (word[0] != '+') return false;
    auto text = unescape(word.substr(1));
    if (!text) return false;
    lines.push_back({std::move(*text), false});
  }
  return true;
}

// An optional group of numbers: "0", or "1" and the numbers.
template <class... T>
void write_optional(std::ostringstream& out, bool present, const T&... values) {
  out << ' ' << present;
  if (present) ((out << ' ' << values), ...);
}

// The && chain reads in argument order and stops at the first failure; when the flag is 0 the
// values are left untouched.
template <class... T>
bool read_optional(std::istringstream& in, bool& present, T&... values) {
  return read_flag(in, present) && (!present || (read_number(in, values) && ...));
}

}  // namespace

// Format: "4 DEVICE_MS LOCAL_MS LISTEN_FD N EVENT*N BATTERY STUBBORN MEMORY
// ROOT M CLIENT*M", BATTERY being "0" or "1 CAPACITY AC PERCENT CURRENT
// VOLTAGE BACKUP_PERCENT BACKUP_VOLTAGE", MEMORY "0" or "1 TOTAL FREE", ROOT
// "0" or "1 BYTES", and a CLIENT "FD ENDED L LINE*L TAIL SKIPPING OUTPUT";
// words separated by spaces, texts escaped.
std::string encode(const CarriedState& s) {
  // A default state comes out as 4 0 0 -1 0 0 0 0 0 0: the version, two clocks, no listening
  // socket, then six zeros for counts and flags.
  std::ostringstream out;
  out << "4 " << s.device_ms << ' ' << s.local_ms << ' ' << s.listen_fd << ' ' << s.events.size();
  for (const auto& e : s.events) out << ' ' << escape(e);
  const CarriedBattery b = s.battery.value_or(CarriedBattery{});
  // BYTE fields as numbers, not characters.
  write_optional(out, s.battery.has_value(), b.capacity, unsigned{b.ac}, unsigned{b.percent},
                 b.current, b.voltage, unsigned{b.backup_percent}, b.backup_voltage);
  out << ' ' << s.stubborn;
  const storage::MemoryFigures memory = s.memory.value_or(storage::MemoryFigures{});
  write_optional(out, s.memory.has_value(), memory.total_phys, memory.avail_phys);
  write_optional(out, s.root_limit_bytes.has_value(), s.root_limit_bytes.value_or(0));
  out << ' ' << s.clients.size();
  for (const auto& c : s.clients) {
    out << ' ' << c.fd << ' ' << c.input_ended;
    write_input_lines(out, c.input.lines);
    out << ' ' << escape(c.input.tail) << ' ' << c.input.skipping << ' ' << escape(c.output);
  }
  return out.str();
}

std::optional<CarriedState> decode(const std::string& text) {
  std::istringstream in(text);
  CarriedState s;
  int version = 0;
  bool battery = false, memory = false, root = false;
  CarriedBattery b;
  storage::MemoryFigures figures;
  uint64_t root_bytes = 0;
  size_t clients = 0;
  // The version is tested first, so another layout is refused before its fields are read as these.
  if (!read_number(in, version) || version != 4 || !read_number(in, s.device_ms) ||
      !read_number(in, s.local_ms) || !read_number(in, s.listen_fd) || !read_lines(in, s.events) ||
      !read_optional(in, battery, b.capacity, b.ac, b.percent, b.current, b.voltage,
                     b.backup_percent, b.backup_voltage) ||
      !read_flag(in, s.stubborn) ||
      !read_optional(in, memory, figures.total_phys, figures.avail_phys) ||
      !read_optional(in, root, root_bytes) || !read_number(in, clients))
    return std::nullopt;
  if (battery) s.battery = b;
  if (memory) s.memory = figures;
  if (root) s.root_limit_bytes = root_bytes;
  for (size_t i = 0; i < clients; ++i) {
    ConsoleServer::Client c;
    if (!read_number(in, c.fd) || !read_flag(in, c.input_ended) ||
        !read_input_lines(in, c.input.lines) || !read_escaped(in, c.input.tail) ||
        !read_flag(in, c.input.skipping) || !read_escaped(in, c.output))
      return std::nullopt;
    s.clients.push_back(std::move(c));
  }
  std::string extra;
  if (in >> extra) return std::nullopt;
  return s;
}

kernel::Status leave_for_next_run(const CarriedState& state) {
  const auto failed = [](int error) {
    return kernel::Error::from_errno(error, "cannot hand over the device", /*writing=*/true);
  };
  const std::string text = encode(state);
  // Sealing must be allowed at creation or F_ADD_SEALS below fails. MFD_CLOEXEC is left out so
  // that the descriptor survives the exec.
  const int fd = memfd_create("kestrune-reset-state", MFD_ALLOW_SEALING);
  if (fd < 0) return failed(errno);
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno and is reported as EIO, since retrying it could loop
    // forever. The error is saved before close can change errno.
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      return failed(error);
    }
    written += static_cast<size_t>(n);
  }
  // Sealed, so that the next run can tell this file from any other
  // descriptor a stray variable might name.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    const int error = errno;
    close(fd);
    return failed(error);
  }
  setenv(kCarriedStateVariable, std::to_string(fd).c_str(), 1);
  return {};
}

kernel::Result<std::optional<CarriedState>> take_from_previous_run() {
  const char* variable = std::getenv(kCarriedStateVariable);
  if (!variable) return std::optional<CarriedState>();
  // Copied first, because unsetenv may invalidate the pointer getenv returned.
  const std::string name = variable;
  unsetenv(kCarriedStateVariable);
  int fd = -1;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), fd);
  const int seals = ec == std::errc() && end == name.data() + name.size() && fd >= 0
                        ? fcntl(fd, F_GET_SEALS)
                        : -1;
  // A descriptor that fails the test is not closed: it may belong to something else in the
  // process.
  if (seals < 0 || (seals & F_SEAL_WRITE) == 0)
    return kernel::Error(ERROR_INVALID_HANDLE,
                         std::string(kCarriedStateVariable) + " names no reset state");
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  std::string text;
  char chunk[65536];
  ssize_t n;
  // The file offset survives the exec and the writes left it at the end, so a plain read would
  // return nothing; pread starts from 0.
  off_t at = 0;
  while ((n = pread(fd, chunk, sizeof chunk, at)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(chunk, static_cast<size_t>(n));
    at += n;
  }
  close(fd);
  // n is 0 only if the loop reached the end; after a read error the partial text is dropped and
  // reported as one that does not parse.
  std::optional<CarriedState> state = n == 0 ? decode(text) : std::nullopt;
  if (!state) return kernel::Error(ERROR_INVALID_DATA, "the reset state does not parse");
  return state;
}

}  // namespace host
