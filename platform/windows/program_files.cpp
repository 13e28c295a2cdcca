#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// The folder of Tolvek_tray.exe, where the setup puts the icons beside it;
// empty when it can't be read.
std::filesystem::path program_folder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return std::filesystem::path(path).parent_path();
    }
    path.resize(path.size() * 2);  // cut off: try a larger buffer
  }
}

}  // namespace

std::vector<std::filesystem::path> icon_folders() {
  std::vector<std::filesystem::path> folders;
  std::error_code error;
  folders.push_back(std::filesystem::current_path(error));
  if (error) {
    folders.back() = ".";
  }
  if (const auto folder = program_folder(); !folder.empty()) {
    folders.push_back(folder);
  }
  return folders;
}

std::string where_to_read_more() {
  const auto folder = program_folder();
  return "Scanner.txt" + (folder.empty() ? std::string() : " in " + narrow(folder.native())) +
         " says where the scanner goes.";
}

}  // namespace tolvek::platform
