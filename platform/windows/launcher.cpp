#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

// The command shell's answer for a command it cannot find, from Windows'
// cmd.exe and Wine's alike.
constexpr DWORD kCommandNotFound = 9009;

// The command shell of the last launch, kept until its exit status says
// whether it found the scanner. Monitor thread only.
HANDLE shell_process = nullptr;
ScannerFound last_found = ScannerFound::unknown;

void forget_shell() {
  CloseHandle(shell_process);
  shell_process = nullptr;
}

// Never waits: a shell still running is asked again at the next cycle.
void read_shell_exit() {
  DWORD status = 0;
  if (shell_process != nullptr && WaitForSingleObject(shell_process, 0) == WAIT_OBJECT_0 &&
      GetExitCodeProcess(shell_process, &status)) {
    last_found = status == kCommandNotFound ? ScannerFound::no : ScannerFound::yes;
    forget_shell();
  }
}

}  // namespace

void launch_scanner() {
  read_shell_exit();
  if (shell_process != nullptr) {
    // The shell ends at once when it finds no scanner; one still running
    // after a whole interval is running the scanner.
    last_found = ScannerFound::yes;
    forget_shell();
  }
  // The shell by its full path in the system folder, so that a cmd.exe
  // planted in the working directory is never the one started.
  wchar_t system_folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system_folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return;
  }
  const std::wstring shell = std::wstring(system_folder, length) + L"\\cmd.exe";
  // CreateProcessW may write into the command line.
  std::wstring command_line = L"cmd.exe /c Tolvek_scanner.exe";

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (CreateProcessW(shell.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                     nullptr, nullptr, &startup, &process)) {
    // Not waited for: only its exit status is read, later.
    CloseHandle(process.hThread);
    shell_process = process.hProcess;
  }
}

ScannerFound scanner_found() {
  read_shell_exit();
  return last_found;
}

ScannerPlace scanner_place() {
  // The command shell looks in the working directory first.
  std::error_code error;
  return {std::filesystem::current_path(error), false};
}

}  // namespace tolvek::platform
