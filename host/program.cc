#include "program.h"

#include "core/main_window.h"
#include "resources/embedded.h"

namespace host {

kernel::Result<std::unique_ptr<ProgramResources>> ProgramResources::load() {
  auto loaded = resources::Module::load(resources::embedded("kestrune"));
  if (!loaded) return loaded.error().within("the program's resources do not load");
  return std::unique_ptr<ProgramResources>(new ProgramResources(std::move(loaded).value()));
}

int run_program() {
  wchar_t no_command_line[] = L"";
  return WinMain(GetModuleHandleW(nullptr), nullptr, no_command_line, SW_SHOW);
}

kernel::Result<std::unique_ptr<Program>> Program::start(std::function<void(int)> ended) {
  auto resources = ProgramResources::load();
  if (!resources) return resources.error();
  std::unique_ptr<Program> program(new Program);
  program->resources_ = std::move(resources).value();
  program->ended_ = std::move(ended);
  HANDLE thread = CreateThread(nullptr, 0, &Program::run, program.get(), 0, nullptr);
  if (!thread) {
    const DWORD error = GetLastError();
    return kernel::Error(
        error, "the program's thread does not start (error " + std::to_string(error) + ")");
  }
  // Nothing waits for the thread: it ends with WinMain or with the device.
  CloseHandle(thread);
  return program;
}

DWORD WINAPI Program::run(LPVOID self) {
  auto* program = static_cast<Program*>(self);
  const int code = run_program();
  // Reached only when WinMain returned: a halt of the device unwinds the
  // thread past this.
  if (program->ended_) program->ended_(code);
  return static_cast<DWORD>(code);
}

}  // namespace host
