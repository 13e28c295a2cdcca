#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/windows/tray_icon_windows.hpp"

namespace tolvek::testing {

// The folder of the running test program, where the build puts the other
// programs and the icons too.
inline std::filesystem::path program_folder() {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// A fresh folder under the temp folder, removed with this object.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::wstring& label) {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            (L"tolvek-" + label + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
             std::to_wstring(++counter));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::wstring class_name(HWND window) {
  wchar_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  return std::wstring(name, length > 0 ? length : 0);
}

// The first top-level window of `process` with class `wanted`; other
// programs' windows (another test's tray, say) are never picked.
inline HWND find_window(DWORD process, const std::wstring& wanted) {
  struct Search {
    DWORD process;
    const std::wstring* wanted;
    HWND found;
  } search{process, &wanted, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& search = *reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search.process && class_name(window) == *search.wanted) {
          search.found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Sets an environment variable while it lives and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t old[4096];
    const DWORD length = GetEnvironmentVariableW(name, old, 4096);
    had_ = length > 0 && length < 4096;
    if (had_) {
      old_.assign(old, length);
    }
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  bool had_ = false;
  std::wstring old_;
};

// The popup menu window a program has open, if any.
inline HWND open_menu(DWORD process) {
  const HWND menu = find_window(process, L"#32768");
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

// Polls `done` until it holds or `limit` has passed; the limits are generous,
// the tests assert on what happened, never on how fast.
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A program started as a shortcut or the shell starts it: its own command
// line (the program, quoted, then `arguments`) and working directory. One
// that still runs at the end of the test is ended by force.
class RunningProgram {
 public:
  RunningProgram(const std::filesystem::path& program,
                 const std::filesystem::path& working_directory,
                 const std::wstring& arguments = {}) {
    std::wstring command_line = L"\"" + program.native() + L"\"";
    if (!arguments.empty()) {
      command_line += L" " + arguments;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                              nullptr, working_directory.c_str(), &startup, &process_) != 0;
    if (started_) {
      CloseHandle(process_.hThread);
    }
  }
  ~RunningProgram() {
    if (started_) {
      if (running()) {
        TerminateProcess(process_.hProcess, 99);  // the test has failed already
        WaitForSingleObject(process_.hProcess, 30000);
      }
      CloseHandle(process_.hProcess);
    }
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return process_.dwProcessId; }
  bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  DWORD exit_code() const {
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
  }
  // Waits for the end (generously) and gives the exit code, or nothing.
  std::optional<DWORD> wait(std::chrono::seconds limit = std::chrono::seconds(120)) const {
    if (!started_ ||
        WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count() * 1000)) !=
            WAIT_OBJECT_0) {
      return std::nullopt;
    }
    return exit_code();
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_ = {};
};

// Right-clicks the icon as the shell reports it, and picks the menu's last
// item, "Quit", with the keyboard once the menu is open.
inline bool choose_quit(HWND tray_window, DWORD process) {
  PostMessageW(tray_window, platform::kNotifyCallbackMessage, MAKEWPARAM(20, 20),
               MAKELPARAM(WM_CONTEXTMENU, 1));
  HWND menu = nullptr;
  const bool opened =
      wait_until([&] { return (menu = open_menu(process)) != nullptr; }, std::chrono::seconds(20));
  if (!opened) {
    return false;
  }
  PostMessageW(menu, WM_KEYDOWN, VK_UP, 0);
  PostMessageW(menu, WM_KEYUP, VK_UP, 0);
  PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
  PostMessageW(menu, WM_KEYUP, VK_RETURN, 0);
  return true;
}

// Quits the running tray program from its menu, as a user would (a few
// tries: the first click can come before the menu is ready).
inline bool quit_from_menu(const RunningProgram& tray) {
  HWND window = nullptr;
  if (!wait_until([&] {
        window = find_window(tray.id(), platform::kTrayWindowClass);
        return window != nullptr;
      })) {
    return false;
  }
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (choose_quit(window, tray.id()) &&
        wait_until([&] { return !tray.running(); }, std::chrono::seconds(30))) {
      return true;
    }
  }
  return false;
}

}  // namespace tolvek::testing
