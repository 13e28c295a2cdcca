#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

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

}  // namespace tolvek::testing
