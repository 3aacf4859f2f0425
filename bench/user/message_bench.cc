// The cost of one message through the queue: post, retrieve, dispatch.
#include <benchmark/benchmark.h>

#include "device/user.h"
#include "kernel/clock.h"
#include "user/window_system.h"

namespace {

// Hands wParam back, so the result the loops keep comes from this procedure: 1 for each message
// they send.
LRESULT CALLBACK Count(HWND, UINT, WPARAM w, LPARAM) { return static_cast<LRESULT>(w); }

void PostGetDispatch(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  user::WindowSystemScope system;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Count;
  wc.lpszClassName = L"Bench";
  RegisterClassW(&wc);
  HWND hwnd =
      CreateWindowExW(0, L"Bench", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  MSG msg;
  for (auto _ : state) {
    // The post has to come first in each pass: GetMessageW waits while the queue is empty, and
    // this thread is the one that fills it.
    PostMessageW(hwnd, WM_USER, 1, 0);
    GetMessageW(&msg, nullptr, 0, 0);
    benchmark::DoNotOptimize(DispatchMessageW(&msg));
  }
  DestroyWindow(hwnd);
}
BENCHMARK(PostGetDispatch);

void SendSameThread(benchmark::State& state) {
  kernel::ClockScope clock(kernel::Clock::Mode::simulated);
  user::WindowSystemScope system;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Count;
  wc.lpszClassName = L"Bench";
  RegisterClassW(&wc);
  HWND hwnd =
      CreateWindowExW(0, L"Bench", L"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The window belongs to the calling thread, so the send calls the procedure directly and returns
  // its result, with no trip through the queue.
  for (auto _ : state) benchmark::DoNotOptimize(SendMessageW(hwnd, WM_USER, 1, 0));
  DestroyWindow(hwnd);
}
BENCHMARK(SendSameThread);

}  // namespace
