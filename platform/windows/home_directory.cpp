#include <windows.h>
// After windows.h, which it builds on.
#include <shlobj.h>

#include <stdexcept>
#include <string>

#include "platform/system.hpp"

namespace tolvek::platform {

namespace {

std::wstring environment_value(const wchar_t* name) {
  std::wstring value(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      return {};
    }
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: length is the size needed, NUL included
  }
}

std::wstring profile_folder() {
  PWSTR folder = nullptr;
  std::wstring result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &folder))) {
    result = folder;
  }
  CoTaskMemFree(folder);
  return result;
}

}  // namespace

// Built from the wide string, so a home folder whose name the ANSI code page
// can't hold still works.
std::filesystem::path home_directory() {
  std::wstring home = environment_value(L"USERPROFILE");
  if (home.empty()) {
    home = profile_folder();
  }
  if (home.empty()) {
    throw std::runtime_error(
        "no home directory: USERPROFILE is not set and the profile folder is unknown");
  }
  return std::filesystem::path(home);
}

std::filesystem::path cache_directory() {
  PWSTR folder = nullptr;
  std::wstring local;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
    local = folder;
  }
  CoTaskMemFree(folder);
  if (local.empty()) local = environment_value(L"LOCALAPPDATA");
  if (local.empty()) throw std::runtime_error("no local application data folder");
  return std::filesystem::path(local) / L"Tolvek Tray";
}

}  // namespace tolvek::platform
