/*
 * Turns paths into spellings that can be compared with ==: the path is opened, Windows is asked
 * for the final name of what was opened, and the answer is upper-cased. folded_program_path first
 * finds the running executable, then goes the same way. A step that fails falls back to the text
 * it was given, except that an unknown program path comes back empty.
 */
#include "platform/windows/final_path.hpp"

#include <windows.h>

#include <climits>

namespace tolvek::platform {

namespace {

std::wstring final_path(const std::filesystem::path& path) {
  // Backup semantics: folders open as well as files.
  const HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return path.native();
  }
  std::wstring name(MAX_PATH, L'\0');
  DWORD length = 0;
  for (;;) {
    length = GetFinalPathNameByHandleW(file, name.data(), static_cast<DWORD>(name.size()),
                                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // A name that fits is counted without its NUL, so its length is below the buffer's size; a
    // failure, 0, leaves the loop here too.
    if (length < name.size()) {
      break;
    }
    name.resize(length);  // too small: length is the size needed, NUL included
  }
  CloseHandle(file);
  if (length == 0) {
    return path.native();
  }
  name.resize(length);
  return name;
}

// The invariant locale keeps the result independent of the user's language, so two folded paths
// stay comparable.
std::wstring upper_case(const std::wstring& text) {
  if (text.empty() || text.size() > INT_MAX) {
    return text;
  }
  const int length = static_cast<int>(text.size());
  std::wstring folded(text.size(), L'\0');
  if (LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, text.c_str(), length, folded.data(),
                    length, nullptr, nullptr, 0) != length) {
    return text;
  }
  return folded;
}

}  // namespace

std::wstring folded_final_path(const std::filesystem::path& path) {
  return upper_case(final_path(path));
}

std::wstring folded_program_path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // A cut-off name doesn't tell the size needed, hence the doubling: from 260 it reaches 33280,
    // the last size tried.
    if (path.size() > 32768) {
      return {};  // longer than any Windows path
    }
    path.resize(path.size() * 2);  // cut short: try a larger buffer
  }
  return folded_final_path(path);
}

}  // namespace tolvek::platform
