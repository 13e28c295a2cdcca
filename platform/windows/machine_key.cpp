#include <windows.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/mqtt_link.hpp"
#include "platform/windows/hmac_sha256.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// The program's own application id, the message the machine's id is the key
// for, so the result says nothing about the id or other programs' keys.
constexpr std::array<std::uint8_t, 16> kApplication{0xc1, 0x38, 0xbf, 0x40, 0xa0, 0x64, 0x4d, 0xa9,
                                                    0x82, 0x98, 0x59, 0xa0, 0xe2, 0x85, 0x88, 0x5c};

// Windows' own id of this installation, made at setup (and again by sysprep,
// which is how cloned images are meant to be made). The 64-bit view, as a
// 32-bit build would otherwise read the redirected key, which lacks it.
std::string machine_guid() {
  wchar_t value[128] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS) {
    return {};
  }
  return narrow(value);
}

}  // namespace

std::string machine_key() {
  const std::string guid = machine_guid();
  if (guid.empty()) return {};
  const std::string application(kApplication.begin(), kApplication.end());
  const auto mac = hmac_sha256(guid, application);
  if (!mac) return {};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  for (std::size_t i = 0; i < 16; ++i) {
    key += kDigits[(*mac)[i] >> 4];
    key += kDigits[(*mac)[i] & 0x0f];
  }
  return key;
}

}  // namespace tolvek::platform
