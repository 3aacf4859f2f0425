/*
 * Times two paths of the menu code: opening and dismissing a popup, and translating one key
 * message against an accelerator table. Both first build a Device, which installs the clock, GDI,
 * window system and resource module that the API calls work on, and then loop over calls on its
 * window.
 */
#include <benchmark/benchmark.h>

#include "device/menus.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "resources/embedded.h"
#include "resources/module.h"
#include "user/window_system.h"

namespace {

LRESULT CALLBACK Quiet(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  return DefWindowProcW(hwnd, m, w, l);
}

// The scopes have member initialisers, so all four are in place before the constructor body
// registers a class or loads a menu. They go in reverse order after the destructor body has
// destroyed the menu.
struct Device {
  Device() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Quiet;
    wc.lpszClassName = L"Owner";
    RegisterClassW(&wc);
    owner = CreateWindowExW(0, L"Owner", L"owner", WS_VISIBLE, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0,
                            nullptr, nullptr, nullptr, nullptr);
    menu = LoadMenuW(nullptr, MAKEINTRESOURCEW(102));
  }
  ~Device() { DestroyMenu(menu); }
  kernel::ClockScope clock{kernel::Clock::Mode::simulated};
  gdi::GdiScope gdi{};
  user::WindowSystemScope system{};
  resources::ModuleScope module{
      std::move(resources::Module::load(resources::embedded("menus_test")).value())};
  HWND owner;
  HMENU menu;
};

// The options menu opened (window, items, layout, shown) and dismissed by
// an Escape already waiting in the queue.
void BM_PopupOpenAndDismiss(benchmark::State& state) {
  Device device;
  HMENU options = GetSubMenu(device.menu, 0);
  for (auto _ : state) {
    // TrackPopupMenuEx returns only once the menu is dismissed, so the key has to be queued first
    // or the loop would block.
    PostMessageW(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    if (TrackPopupMenuEx(options, TPM_RETURNCMD, 10, 40, device.owner, nullptr) != 0)
      state.SkipWithError("the menu chose something");
  }
}
BENCHMARK(BM_PopupOpenAndDismiss)->Unit(benchmark::kMicrosecond);

// One key message through the two-entry table: Ctrl+Q matches (and sends
// WM_COMMAND), a plain key does not.
void BM_TranslateAccelerator(benchmark::State& state) {
  Device device;
  HACCEL keys = LoadAcceleratorsW(nullptr, MAKEINTRESOURCEW(3));
  const bool matching = state.range(0) != 0;
  // The message carries only the Q; the Ctrl half of the match comes from the key state set here.
  if (matching) device.system.get().key_down(VK_CONTROL);
  MSG msg{device.owner, WM_KEYDOWN, static_cast<WPARAM>(matching ? 'Q' : 'A'), 1, 0, {0, 0}};
  for (auto _ : state) benchmark::DoNotOptimize(TranslateAcceleratorW(device.owner, keys, &msg));
  DestroyAcceleratorTable(keys);
}
BENCHMARK(BM_TranslateAccelerator)->Arg(1)->Arg(0);

}  // namespace
