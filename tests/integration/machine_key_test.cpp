// The machine key: this computer's id, hashed for this program alone.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/mqtt_link.hpp"

namespace tolvek::platform {
namespace {

bool is_lower_hex(const std::string& text) {
  return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(MachineKey, TheSameEachTimeAndNeverTheMachineId) {
  std::string id;
  std::ifstream("/etc/machine-id") >> id;
  const std::string key = machine_key();
  if (id.size() != 32 || !is_lower_hex(id)) {
    // No usable machine id (some containers): no key, and the names fall back.
    EXPECT_EQ(key, "");
    return;
  }
  EXPECT_EQ(key.size(), 32u) << key;
  EXPECT_TRUE(is_lower_hex(key)) << key;
  EXPECT_EQ(machine_key(), key);
  // Not the id, nor any stretch of it long enough to tell it by.
  for (std::size_t at = 0; at + 8 <= id.size(); at += 4) {
    EXPECT_EQ(key.find(id.substr(at, 8)), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace tolvek::platform
