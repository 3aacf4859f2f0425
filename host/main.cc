// kestrune: assembles the device from its options, runs the program on it
// and serves the device console until the device ends: by the console's
// quit, a stop signal, the display closing, or the program's WinMain
// returning (whose result is then the exit code).
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "carried_state.h"
#include "console/console.h"
#include "console/console_server.h"
#include "console/console_socket.h"
#include "device.h"
#include "device_folder.h"
#include "display/display.h"
#include "display/program_identity.h"
#include "guest.h"
#include "options.h"
#include "program.h"

namespace {

// The console server's wake-up: a stop signal ends the server, which
// cancels every command still running, so a command waiting for the device
// never holds the stop up.
volatile sig_atomic_t g_wake_fd = -1;

// The stop signal seen, if any: a reset that wins over it passes it on.
volatile sig_atomic_t g_stop_signal = 0;

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // The terminal or session going away ends the device as a stop does.
  sigaddset(&set, SIGHUP);
  return set;
}

void on_stop_signal(int signal_number) {
  g_stop_signal = signal_number;
  if (g_wake_fd >= 0) {
    const char byte = 's';
    [[maybe_unused]] ssize_t n = write(g_wake_fd, &byte, 1);
  }
}

void install_signal_handlers(int wake_fd) {
  g_wake_fd = wake_fd;
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A reset blocks them across its exec (see restart); from here they are
  // handled, a pending one at once.
  sigset_t stops = stop_signals();
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
}

// A second start of the program when a device already runs on the folder:
// the program, with its resources, as that device's guest. Its own
// single-instance check finds the running instance there and brings it
// forward.
int guest_program() {
  const auto resources = host::ProgramResources::load();
  if (!resources) {
    std::fprintf(stderr, "kestrune: %s\n", resources.error().message().c_str());
    return 1;
  }
  return host::run_program();
}

bool is_socket(int fd) {
  struct stat st {};
  return fd >= 0 && fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void keep_across_exec(int fd) { fcntl(fd, F_SETFD, 0); }

// Where a start runs: its options, with the display chosen, and its
// device folder's files.
struct Start {
  host::DeviceOptions options;
  host::DeviceFiles files;
};

Start start_of(host::DeviceOptions options) {
  if (!options.display) {
    const bool screen = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    options.display =
        screen ? host::DeviceOptions::Display::sdl : host::DeviceOptions::Display::headless;
  }
  std::string folder = options.device_dir;
  if (folder.empty())
    folder = host::default_device_dir(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"));
  const host::DeviceFiles files =
      host::DeviceFiles::in(host::absolute_path(folder), host::absolute_path(options.console));
  return {std::move(options), files};
}

// A device already answers on the folder: this start of the program is its
// guest, not a second device (guest.h), and this is its exit code. Nothing
// is written here. A folder open to others may hold anyone's socket: not
// even asked. nullopt when no device answers there.
std::optional<int> guest(const Start& start) {
  if (const kernel::Status checked = host::check_device_folder(start.files.folder); !checked) {
    std::fprintf(stderr, "kestrune: %s\n", checked.error().message().c_str());
    return 1;
  }
  const int fd = host::connect_console(start.files.console);
  if (fd < 0) return std::nullopt;
  const kernel::Result<int> code = host::run_guest(fd, guest_program, !start.options.background);
  if (!code) {
    std::fprintf(stderr, "kestrune: %s\n", code.error().message().c_str());
    return 1;
  }
  // Started by a service manager (the user unit while the autostart
  // entry's device runs): this start is done, not one that never came up.
  if (*code == 0) sd_notify(0, "READY=1");
  return *code;
}

// A device of this process: what it shows on, the folder it holds and its
// console's listening socket, made in that order.
struct OpenDevice {
  std::unique_ptr<host::Display> display;
  std::optional<host::FolderLock> folder_hold;
  int listen_fd = -1;
  std::unique_ptr<host::Device> device;
};

// Opens the display, the folder, the console socket (or takes the one a
// reset carried) and the device into `opened`, with `carried`'s state when
// a reset made this start. On failure the exit code, after one line on
// stderr.
std::optional<int> open(const Start& start, const host::CarriedState* carried, OpenDevice& opened) {
  auto display =
      host::open_display(*start.options.display, host::screen_geometry(start.options.screen));
  if (!display) {
    std::fprintf(stderr, "kestrune: %s\n", display.error().message().c_str());
    return 1;
  }
  opened.display = std::move(display).value();
  const host::DeviceFiles& files = start.files;
  if (const kernel::Status made = host::make_device_folder(files.folder); !made) {
    std::fprintf(stderr, "kestrune: %s\n", made.error().message().c_str());
    return 1;
  }
  if (carried && is_socket(carried->listen_fd)) {
    opened.listen_fd = carried->listen_fd;
    fcntl(opened.listen_fd, F_SETFD, FD_CLOEXEC);
  } else {
    const kernel::Result<int> claimed = host::claim_console_socket(files.console);
    if (!claimed) {
      std::fprintf(stderr, "kestrune: %s\n", claimed.error().message().c_str());
      return 1;
    }
    opened.listen_fd = *claimed;
  }
  // Held after the claim, whose own lock may be on this same folder; a
  // reset takes it again at once.
  kernel::Result<host::FolderLock> held = host::hold_device_folder(files.folder);
  kernel::Status made;
  if (!held) {
    made = held.error();
  } else {
    opened.folder_hold.emplace(std::move(held).value());
    auto device = host::Device::open(start.options, files, carried);
    if (!device) {
      made = device.error();
    } else {
      opened.device = std::move(device).value();
      const kernel::Status& sleep_check = opened.device->sleep_check();
      if (!sleep_check && !carried)
        std::fprintf(stderr, "kestrune: %s\n", sleep_check.error().message().c_str());
    }
  }
  if (!made) {
    std::fprintf(stderr, "kestrune: %s\n", made.error().message().c_str());
    host::release_console_socket(opened.listen_fd, files.console);
    return 1;
  }
  return std::nullopt;
}

// How serving ended: the exit code, or the state to hand to the next run
// when the device was reset.
using Served = std::variant<int, host::CarriedState>;

// Runs the program on the device and serves the console and the display
// until the device ends, then takes it all down (the device first: its
// halt ends the program's threads).
Served serve(OpenDevice& opened, const host::CarriedState* carried) {
  host::Device& device = *opened.device;
  host::Console console(device);
  host::ConsoleServer server(opened.listen_fd, host::commands_of(console));
  if (carried) {
    for (const auto& client : carried->clients)
      if (is_socket(client.fd)) server.adopt(client);
  }
  install_signal_handlers(server.wake_fd());
  device.set_restart_handler([&server] { server.request_restart(); });
  const std::string socket_path = device.files().console;

  // The program's WinMain returning ends the device, with its result as
  // the exit code.
  std::atomic<int> program_exit{-1};
  auto started = host::Program::start([&](int code) {
    program_exit = code;
    server.stop();
  });
  if (!started) {
    std::fprintf(stderr, "kestrune: %s\n", started.error().message().c_str());
    opened.device.reset();
    host::release_console_socket(server.release_listener(), socket_path);
    return 1;
  }
  std::unique_ptr<host::Program> program = std::move(started).value();
  // Until the program has made its windows (or given up), a second start
  // would not find it.
  device.clock().settle();
  // Scripts and tests wait for this line before they connect.
  std::printf("kestrune: device console on %s\n", socket_path.c_str());
  std::fflush(stdout);
  // A service manager that started us (Type=notify) is told the same; the
  // variable stays for the start after a reset. Without one, nothing.
  sd_notify(0, "READY=1");
  // The console is served on a thread of its own; the display has the main
  // thread (see display.h). Whichever ends first ends the other.
  host::ConsoleServer::End end = host::ConsoleServer::End::stopped;
  std::thread console_thread([&] {
    end = server.run();
    opened.display->stop();
  });
  const bool closed = opened.display->run(device);
  if (closed) server.stop();
  console_thread.join();

  Served served = program_exit >= 0 ? program_exit.load() : 0;
  if (end == host::ConsoleServer::End::restart) {
    host::CarriedState next = device.carry();
    next.clients = server.release_clients();
    next.listen_fd = server.release_listener();
    served = std::move(next);
  } else {
    sd_notify(0, "STOPPING=1");
  }
  opened.device.reset();
  program.reset();
  opened.display.reset();
  if (!std::holds_alternative<host::CarriedState>(served))
    host::release_console_socket(server.release_listener(), socket_path);
  return served;
}

// Re-executes this program with the same arguments, handing the device
// over to the next run. Returns only on failure.
void reset(char** argv, const host::CarriedState& state) {
  if (const kernel::Status left = host::leave_for_next_run(state); !left) {
    std::fprintf(stderr, "kestrune: reset failed: %s\n", left.error().message().c_str());
    return;
  }
  keep_across_exec(state.listen_fd);
  for (const auto& client : state.clients) keep_across_exec(client.fd);
  // A stop signal during the exec, or one the reset won over, stays pending
  // (blocked signals survive the exec) until the new process can end
  // cleanly on it.
  sigset_t stops = stop_signals();
  sigprocmask(SIG_BLOCK, &stops, nullptr);
  if (g_stop_signal) raise(g_stop_signal);
  execv("/proc/self/exe", argv);
  sigprocmask(SIG_UNBLOCK, &stops, nullptr);
  std::fprintf(stderr, "kestrune: reset failed: cannot restart: %s\n", std::strerror(errno));
}

// --help and --version: answered without a device.
int answer(const host::ParsedOptions& parsed) {
  if (parsed.help) {
    std::fputs(host::help_text().c_str(), stdout);
    return 0;
  }
  const auto resources = host::ProgramResources::load();
  const std::string version = resources ? host::program_identity().version : std::string();
  if (version.empty()) {
    std::fprintf(stderr, "kestrune: %s\n",
                 resources ? "the program has no version" : resources.error().message().c_str());
    return 1;
  }
  std::printf("kestrune %s\n", version.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const kernel::Result<host::ParsedOptions> parsed =
      host::parse_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed) {
    std::fprintf(stderr, "kestrune: %s; %s\n", parsed.error().message().c_str(),
                 host::usage_line().c_str());
    return 2;
  }
  if (parsed->help || parsed->version) return answer(*parsed);
  const Start start = start_of(parsed->options);

  kernel::Result<std::optional<host::CarriedState>> taken = host::take_from_previous_run();
  if (!taken) std::fprintf(stderr, "kestrune: %s; ignored\n", taken.error().message().c_str());
  const std::optional<host::CarriedState> carried = taken ? std::move(taken).value() : std::nullopt;
  if (!carried)
    if (const std::optional<int> code = guest(start)) return *code;

  OpenDevice opened;
  if (const std::optional<int> code = open(start, carried ? &*carried : nullptr, opened))
    return *code;
  const Served served = serve(opened, carried ? &*carried : nullptr);
  if (const int* code = std::get_if<int>(&served)) return *code;
  const host::CarriedState& next = std::get<host::CarriedState>(served);
  reset(argv, next);
  host::release_console_socket(next.listen_fd, start.files.console);
  return 1;
}
