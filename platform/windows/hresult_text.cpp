/*
 * Puts the system's message for a code in front of its hex value; a Win32 error is first wrapped
 * as an HRESULT, so error 5 shows as 0x80070005.
 */
#include "platform/windows/hresult_text.hpp"

#include <cstdio>

#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

std::string hresult_text(HRESULT result) {
  wchar_t buffer[512] = {};
  // Without IGNORE_INSERTS, a message with placeholders such as %1 would look for arguments that
  // aren't passed. A failure returns 0, which leaves the description empty.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(result), 0, buffer,
                                      static_cast<DWORD>(std::size(buffer)), nullptr);
  std::wstring_view description(buffer, length);
  while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                  description.back() == L' ' || description.back() == L'.')) {
    description.remove_suffix(1);
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  if (description.empty()) {
    return std::string("error ") + code;
  }
  return narrow(description) + " (" + code + ")";
}

std::string last_error_text() {
  // Reads the thread's last error, so call it right after the failure, before another call can
  // overwrite it.
  return hresult_text(HRESULT_FROM_WIN32(GetLastError()));
}

}  // namespace tolvek::platform
