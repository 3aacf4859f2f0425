#include "program.h"

#include "core/main_window.h"
#include "resources/embedded.h"

namespace host {

std::unique_ptr<ProgramResources> ProgramResources::load(std::string* error) {
  auto loaded = resources::Module::load(resources::embedded("kestrune"));
  if (!loaded.ok()) {
    *error = "the program's resources do not load: " + loaded.error().message();
    return nullptr;
  }
  return std::unique_ptr<ProgramResources>(new ProgramResources(std::move(loaded.value())));
}

int run_program() {
  wchar_t no_command_line[] = L"";
  return WinMain(GetModuleHandleW(nullptr), nullptr, no_command_line, SW_SHOW);
}

std::unique_ptr<Program> Program::start(std::function<void(int)> ended, std::string* error) {
  std::unique_ptr<Program> program(new Program);
  program->resources_ = ProgramResources::load(error);
  if (!program->resources_) return nullptr;
  program->ended_ = std::move(ended);
  HANDLE thread = CreateThread(nullptr, 0, &Program::run, program.get(), 0, nullptr);
  if (!thread) {
    *error = "the program's thread does not start (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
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
