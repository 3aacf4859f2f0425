// How idle an idle device is: a device on the real clock with the SDL
// display (dummy video driver unless SDL_VIDEODRIVER says otherwise) and
// one window with a 5 s timer, left alone for a while. Counts the
// process's context switches (all threads, getrusage) and the timer ticks,
// and prints each thread's share from /proc/self/task.
//
//     host_idle_display_bench [SECONDS]     (default 30)
//     xvfb-run -a env SDL_VIDEODRIVER=x11 host_idle_display_bench [SECONDS]
//
// The second is the way a desktop runs it: SDL's real x11 driver on an X
// server (the `host_idle_display_x11` target runs it so). The dummy driver
// draws into memory and cannot show what a frame costs on a real one.
//
// Idle means the process sleeps between ticks: a few switches a tick
// (the timer thread waking, the measuring thread once), never hundreds a
// second.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "device.h"
#include "device/kernel.h"
#include "device/user.h"
#include "display/display_sdl.h"

namespace {

std::atomic<int> g_ticks{0};

LRESULT CALLBACK TimerProc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_TIMER) ++g_ticks;
  return DefWindowProcW(hwnd, m, w, l);
}

DWORD WINAPI TimerThread(LPVOID) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = TimerProc;
  wc.lpszClassName = L"Ticker";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, L"Ticker", L"Ticker", WS_VISIBLE, 0, 26, 240, 100, nullptr,
                              nullptr, nullptr, nullptr);
  SetTimer(hwnd, 1, 5000, nullptr);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}

long switches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

void print_threads() {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream status(task.path() / "status");
    std::string line, name, voluntary, involuntary;
    while (std::getline(status, line)) {
      if (line.rfind("Name:", 0) == 0) name = line.substr(6);
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = line.substr(25);
      if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) involuntary = line.substr(28);
    }
    std::printf("  thread %s (%s): %s voluntary, %s involuntary (whole run)\n",
                task.path().filename().c_str(), name.c_str(), voluntary.c_str(),
                involuntary.c_str());
  }
}

// Private dirty memory of the process, in kB (0 when unreadable).
long private_dirty_kb() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  std::string line;
  while (std::getline(rollup, line))
    if (line.rfind("Private_Dirty:", 0) == 0) return std::atol(line.c_str() + 14);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
  setenv("SDL_VIDEODRIVER",
         std::getenv("SDL_VIDEODRIVER") ? std::getenv("SDL_VIDEODRIVER") : "dummy", 1);
  const std::string folder =
      std::filesystem::temp_directory_path() / ("kestrune-idle-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder + "/root");
  host::DeviceOptions options;
  options.clock = host::DeviceOptions::Clock::real;
  auto opened = host::Device::open(options, host::DeviceFiles::in(folder, ""));
  if (!opened) {
    std::fprintf(stderr, "idle: %s\n", opened.error().message().c_str());
    return 1;
  }
  std::unique_ptr<host::Device> device = std::move(opened).value();
  auto opened_display = host::SdlDisplay::open(device->screen());
  if (!opened_display) {
    std::fprintf(stderr, "idle: %s\n", opened_display.error().message().c_str());
    return 1;
  }
  std::unique_ptr<host::SdlDisplay> display = std::move(opened_display).value();
  CloseHandle(CreateThread(nullptr, 0, TimerThread, nullptr, 0, nullptr));

  long measured = 0;
  int ticks = 0;
  uint64_t frames = 0;
  std::thread measure([&] {
    // Let the window come up and the first frames go out.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long start = switches();
    const int ticks_before = g_ticks.load();
    const uint64_t frames_before = display->frames();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    measured = switches() - start;
    ticks = g_ticks.load() - ticks_before;
    frames = display->frames() - frames_before;
    print_threads();
    display->stop();
  });
  display->run(*device);
  measure.join();
  std::printf(
      "idle: %d s, video driver %s: %ld context switches, %d timer ticks, %llu frames drawn, "
      "%.1f switches a tick, %ld threads, %.1f MB private dirty\n",
      seconds, SDL_GetCurrentVideoDriver(), measured, ticks,
      static_cast<unsigned long long>(frames), ticks ? double(measured) / ticks : double(measured),
      static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                      std::filesystem::directory_iterator())),
      private_dirty_kb() / 1024.0);
  display.reset();
  device.reset();
  std::filesystem::remove_all(folder);
  return 0;
}
