// The machine key on Windows: MachineGuid, hashed for this program alone by
// the system's HMAC-SHA256.
#include <gtest/gtest.h>

#include <string>

#include "platform/mqtt_link.hpp"
#include "platform/windows/hmac_sha256.hpp"
#include "platform/windows/wide_text.hpp"
#include "test_support.hpp"

namespace tolvek::platform {
namespace {

std::string hex(const Sha256& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0x0f];
  }
  return text;
}

TEST(HmacSha256, GivesTheStandardsTestVectors) {
  const struct {
    std::string key, message, mac;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      // A key longer than the block is hashed first.
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const auto& c : cases) {
    const auto mac = hmac_sha256(c.key, c.message);
    ASSERT_TRUE(mac.has_value()) << c.message;
    EXPECT_EQ(hex(*mac), c.mac) << c.message;
  }
}

TEST(MachineKey, TheSameEachTimeAndNeverTheMachineGuid) {
  wchar_t value[128] = {};
  DWORD size = sizeof value;
  const bool has_guid =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                   RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) == ERROR_SUCCESS &&
      value[0] != 0;
  const std::string key = machine_key();
  if (!has_guid) {
    EXPECT_EQ(key, "");
    return;
  }
  const std::string guid = narrow(value);
  EXPECT_EQ(key.size(), 32u) << key;
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  EXPECT_EQ(machine_key(), key);
  // Not the GUID, nor any stretch of its digits long enough to tell it by.
  std::string digits;
  for (const char c : guid) {
    if (c != '-' && c != '{' && c != '}') digits += static_cast<char>(c | 0x20);
  }
  for (std::size_t at = 0; at + 8 <= digits.size(); at += 4) {
    EXPECT_EQ(key.find(digits.substr(at, 8)), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace tolvek::platform
