#include <windows.h>

#include <string>

#include "platform/system.hpp"

namespace tolvek::platform {

void launch_scanner() {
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
    // Not waited for and not watched.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace tolvek::platform
