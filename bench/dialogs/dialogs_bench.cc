// Opening and closing a dialog from its template, and a message box shown
// and answered, each through one round of its modal loop on the simulated
// clock.
#include <benchmark/benchmark.h>

#include "controls/controls.h"
#include "device/dialogs.h"
#include "device/resources.h"
#include "gdi/gdi.h"
#include "kernel/clock.h"
#include "resources/embedded.h"
#include "resources/module.h"
#include "user/window_system.h"

namespace {

constexpr WORD kSmallDialog = 200;  // IDD_SMALL of the dialog tests' script

// Ends the dialog on its first posted message, so the modal loop runs once.
INT_PTR CALLBACK CloseSoon(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    PostMessageW(dialog, WM_USER, 0, 0);
    return TRUE;
  }
  if (message == WM_USER) {
    EndDialog(dialog, 1);
    return TRUE;
  }
  return FALSE;
}

// Handled inside the message box's loop: presses the box's OK button.
LRESULT CALLBACK Answerer(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER) {
    HWND box = FindWindowW(L"MessageBox", nullptr);
    SendDlgItemMessageW(box, IDOK, BM_CLICK, 0, 0);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

struct Device {
  kernel::ClockScope clock{kernel::Clock::Mode::simulated};
  gdi::GdiScope gdi{};
  user::WindowSystemScope system{};
  resources::ModuleScope module{
      std::move(resources::Module::load(resources::embedded("dialogs_bench")).value())};
  Device() { controls::register_classes(); }
};

void BM_DialogFromTemplate(benchmark::State& state) {
  Device device;
  HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(kSmallDialog), RT_DIALOG);
  auto dialog_template = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(nullptr, found)));
  for (auto _ : state) {
    const INT_PTR result = DialogBoxIndirectParamW(nullptr, dialog_template, nullptr, CloseSoon, 0);
    if (result != 1) state.SkipWithError("the dialog did not run");
  }
}
BENCHMARK(BM_DialogFromTemplate)->Unit(benchmark::kMicrosecond);

void BM_MessageBoxAnswered(benchmark::State& state) {
  Device device;
  WNDCLASSW wc{};
  wc.lpfnWndProc = Answerer;
  wc.lpszClassName = L"Answerer";
  RegisterClassW(&wc);
  HWND answerer =
      CreateWindowExW(0, L"Answerer", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    PostMessageW(answerer, WM_USER, 0, 0);
    const int result = MessageBoxW(nullptr, L"Battery Low, Go To Sleep?", L"Kestrune",
                                   MB_TOPMOST | MB_ICONQUESTION | MB_OK);
    if (result != IDOK) state.SkipWithError("the box was not answered");
  }
  DestroyWindow(answerer);
}
BENCHMARK(BM_MessageBoxAnswered)->Unit(benchmark::kMicrosecond);

}  // namespace
