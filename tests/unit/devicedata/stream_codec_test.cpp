#include "devicedata/stream_codec.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace tolvek {
namespace {

// "80 04 7D" to the bytes it spells.
std::string bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return out;
}

constexpr std::string_view kEmptyTable = "80 04 7D 94 2E";
constexpr std::string_view kOneDevice =
    "80 04 95 17 00 00 00 00 00 00 00 7D 94 8C 02 41 42 94 5D 94 28 4B 05 4A BA FF FF FF 4D 2C 01 "
    "65 73 2E";

DeviceRecord whole(std::initializer_list<std::int64_t> values) {
  DeviceRecord record;
  for (auto v : values) record.emplace_back(v);
  return record;
}

TEST(StreamCodec, EmptyTableBothWays) {
  auto table = decode_device_table(bytes(kEmptyTable));
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->empty());
  EXPECT_EQ(encode_device_table(DeviceTable{}), bytes(kEmptyTable));
}

TEST(StreamCodec, OneDeviceBothWays) {
  DeviceTable expected;
  expected.set("AB", whole({5, -70, 300}));
  auto table = decode_device_table(bytes(kOneDevice));
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, expected);
  EXPECT_EQ(encode_device_table(expected), bytes(kOneDevice));
}

}  // namespace
}  // namespace tolvek
