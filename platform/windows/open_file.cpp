#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <string_view>

#include "platform/system.hpp"
#include "platform/windows/com_scope.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

bool open_with_default_program(const std::filesystem::path& file) {
  // Some shell extensions behind the "open" verb need COM.
  const ComScope com;
  const auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;  // smaller values are error codes
}

void show_message(const std::string& text) {
  MessageBoxW(nullptr, widen(text).c_str(), L"Tolvek Tray", MB_OK | MB_ICONINFORMATION);
}

void show_information(const std::string& text) {
  // The text is written for a console; a box needs no closing line end.
  std::string_view shown(text);
  while (!shown.empty() && shown.back() == '\n') {
    shown.remove_suffix(1);
  }
  MessageBoxW(nullptr, widen(shown).c_str(), L"Tolvek Tray", MB_OK | MB_ICONINFORMATION);
}

}  // namespace tolvek::platform
