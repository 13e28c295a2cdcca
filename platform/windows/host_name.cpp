/*
 * Gives the computer's DNS host name as narrow text, or an empty string when Windows can't supply
 * it.
 */
#include <windows.h>

#include "platform/mqtt_link.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

std::string host_name() {
  wchar_t name[256] = {};
  DWORD size = 256;
  if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return {};
  return narrow(std::wstring_view(name, size));
}

}  // namespace tolvek::platform
