// The program on the device: its resources installed and its WinMain run,
// as the handheld starts it (no command line; the device options are the
// host's, not the program's).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "device/kernel.h"
#include "kernel/error.h"
#include "resources/module.h"

namespace host {

// The program's resources, parsed from the executable, installed for
// LoadStringW, LoadIconW, menus and dialogs while it lives.
class ProgramResources {
 public:
  // Fails when the embedded data does not parse.
  static kernel::Result<std::unique_ptr<ProgramResources>> load();
  ProgramResources(const ProgramResources&) = delete;
  ProgramResources& operator=(const ProgramResources&) = delete;

 private:
  explicit ProgramResources(std::unique_ptr<resources::Module> module)
      : scope_(std::move(module)) {}
  resources::ModuleScope scope_;
};

// Runs WinMain on the calling thread (a device thread) and returns its
// result.
int run_program();

// The program running on the device behind the installed parts: WinMain on
// a device thread of its own, its user-interface thread.
class Program {
 public:
  // Loads the resources and starts WinMain. `ended` runs on the program's
  // thread with WinMain's result when it returns by itself, not when the
  // device halts it. Fails when the program cannot start.
  static kernel::Result<std::unique_ptr<Program>> start(std::function<void(int)> ended);
  // End the device first: its halt ends the program's threads, and the
  // resources they read go only after them.
  ~Program() = default;
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

 private:
  Program() = default;
  static DWORD WINAPI run(LPVOID self);

  std::unique_ptr<ProgramResources> resources_;
  std::function<void(int)> ended_;
};

}  // namespace host
