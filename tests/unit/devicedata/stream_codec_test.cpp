#include "devicedata/stream_codec.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <list>
#include <random>
#include <set>
#include <string>
#include <string_view>

namespace tolvek {
namespace {

// "80 04 7D" to the bytes it spells; anything but hex digit pairs is skipped.
std::string bytes(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size();) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i]))) {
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

TEST(StreamCodec, EveryCutOffStreamFails) {
  for (auto stream : {bytes(kOneDevice), bytes(kEmptyTable)}) {
    for (std::size_t n = 0; n < stream.size(); ++n) {
      EXPECT_EQ(decode_device_table(stream.substr(0, n)), std::nullopt) << "prefix of " << n;
    }
  }
}

TEST(StreamCodec, BytesAfterStopAreNotRead) {
  auto table = decode_device_table(bytes(kOneDevice) + bytes("63 FF 00 80 ") + "garbage");
  ASSERT_TRUE(table);
  EXPECT_EQ(table->entries().at(0).second, whole({5, -70, 300}));
}

TEST(StreamCodec, EntriesKeepStreamOrderAndLaterSettingsReplace) {
  // B, A through set items, then B again through set item.
  auto table =
      decode_device_table(bytes("80 04 7D 94 28 8C 01 42 5D 4B 01 61 8C 01 41 5D 4B 02 61 75 "
                                "8C 01 42 5D 4B 03 61 73 2E"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 2u);
  EXPECT_EQ(table->entries()[0].first, "B");
  EXPECT_EQ(table->entries()[0].second, whole({3}));
  EXPECT_EQ(table->entries()[1].first, "A");
  EXPECT_EQ(table->entries()[1].second, whole({2}));

  // "A" (memoized) set to [1], a second "A" to [2], then the first "A" again
  // through the memo to [3]: the last setting wins.
  table = decode_device_table(
      bytes("80 04 7D 94 8C 01 41 94 5D 4B 01 61 73 8C 01 41 5D 4B 02 61 73 68 01 5D 4B 03 61 "
            "73 2E"));
  ASSERT_TRUE(table);
  ASSERT_EQ(table->size(), 1u);
  EXPECT_EQ(table->entries()[0].second, whole({3}));
}

TEST(StreamCodec, AcceptsProtocolsTwoToFive) {
  for (int version = 0; version < 8; ++version) {
    std::string stream = bytes(kEmptyTable);
    stream[1] = static_cast<char>(version);
    EXPECT_EQ(decode_device_table(stream).has_value(), version >= 2 && version <= 5) << version;
  }
}

// A whole number beyond 64 bits from its bytes, kept alive for the test run.
BigWhole big(std::string_view hex) {
  static std::list<std::string> kept;
  return BigWhole{kept.emplace_back(bytes(hex))};
}

TEST(StreamCodec, DecodesEveryNumberForm) {
  const struct {
    const char* element;
    RecordValue expected;
  } cases[] = {
      {"4B FF", std::int64_t{255}},
      {"4D FF FF", std::int64_t{65535}},
      {"4A 00 00 00 80", std::int64_t{std::numeric_limits<std::int32_t>::min()}},
      {"4A FF FF FF FF", std::int64_t{-1}},
      {"8A 00", std::int64_t{0}},
      {"8A 01 FF", std::int64_t{-1}},
      {"8A 03 00 00 80", std::int64_t{-8388608}},
      {"8A 05 00 00 00 80 00", std::int64_t{2147483648}},
      {"8A 08 00 00 00 00 00 00 00 80", std::numeric_limits<std::int64_t>::min()},
      {"8A 09 FF FF FF FF FF FF FF 7F 00", std::numeric_limits<std::int64_t>::max()},
      {"8A 0A 00 00 00 00 00 00 00 80 FF FF", std::numeric_limits<std::int64_t>::min()},
      {"8B 02 00 00 00 01 02", std::int64_t{513}},
      // Too big for 64 bits: kept whole, in the shortest form.
      {"8A 09 00 00 00 00 00 00 00 80 00", big("00 00 00 00 00 00 00 80 00")},  // 2^63
      {"8A 09 00 00 00 00 00 00 00 00 01", big("00 00 00 00 00 00 00 00 01")},  // 2^64
      {"8A 09 FF FF FF FF FF FF FF 7F FF", big("FF FF FF FF FF FF FF 7F FF")},  // -2^63 - 1
      {"8A 09 00 00 00 00 00 00 00 00 FF", big("00 00 00 00 00 00 00 00 FF")},  // -2^64
      {"8A 0C 00 00 00 00 00 00 00 00 40 00 00 00", big("00 00 00 00 00 00 00 00 40")},
      {"8B 0A 00 00 00 00 00 00 00 00 00 00 00 F0 FF", big("00 00 00 00 00 00 00 00 F0")},
      {"47 3F F8 00 00 00 00 00 00", 1.5},
      {"47 C0 5D 80 00 00 00 00 00", -118.0},
      {"88", std::int64_t{1}},
      {"89", std::int64_t{0}},
      {"4E", NotANumber{}},
      {"8C 01 41", NotANumber{}},
      {"5D", NotANumber{}},
      {"7D", NotANumber{}},
  };
  for (const auto& c : cases) {
    // Once in a list, the scanner's shape, and once in a tuple, which only
    // the decoder of the whole format reads.
    for (const char* record : {"5D %s 61", "%s 85"}) {
      std::string hex = record;
      hex.replace(hex.find("%s"), 2, c.element);
      const auto table = decode_device_table(bytes("80 04 7D 8C 01 4B " + hex + " 73 2E"));
      ASSERT_TRUE(table) << hex;
      ASSERT_EQ(table->size(), 1u) << hex;
      EXPECT_EQ(table->entries()[0].second, DeviceRecord{c.expected}) << hex;
    }
  }
}

TEST(StreamCodec, RecordShapes) {
  // Tuples serve as records; a record that is no sequence is kept empty;
  // entries whose key is not text are left out.
  auto table =
      decode_device_table(bytes("80 04 7D 28 "
                                "8C 01 31 29 "                             // "1": empty tuple
                                "8C 01 32 4B 01 85 "                       // "2": tuple of one
                                "8C 01 33 4B 01 4B 02 86 "                 // "3": tuple of two
                                "8C 01 34 4B 01 4B 02 4B 03 87 "           // "4": tuple of three
                                "8C 01 35 28 4B 01 4B 02 4B 03 4B 04 74 "  // "5": tuple
                                "8C 01 36 4B 07 "  // "6": a number, no sequence
                                "8C 01 37 7D "     // "7": a mapping
                                "4B 01 5D "        // number key
                                "4B 01 85 5D "     // tuple key
                                "75 2E"));
  ASSERT_TRUE(table);
  DeviceTable expected;
  expected.set("1", {});
  expected.set("2", whole({1}));
  expected.set("3", whole({1, 2}));
  expected.set("4", whole({1, 2, 3}));
  expected.set("5", whole({1, 2, 3, 4}));
  expected.set("6", {});
  expected.set("7", {});
  EXPECT_EQ(*table, expected);
}

TEST(StreamCodec, MemoPushesTheSameValueNotACopy) {
  // "A" gets a list stored in the memo; "B" gets it back from the memo and
  // an item is appended through that reference: both see it.
  auto table =
      decode_device_table(bytes("80 04 7D 94 8C 01 41 5D 94 73 8C 01 42 68 01 4B 07 61 73 2E"));
  ASSERT_TRUE(table);
  EXPECT_EQ(*table->find("A"), whole({7}));
  EXPECT_EQ(*table->find("B"), whole({7}));

  // The same through put, long put and long get at explicit indices.
  table = decode_device_table(
      bytes("80 04 7D 71 09 8C 01 41 5D 72 0C 00 00 00 73 8C 01 42 6A 0C 00 00 00 4B 08 61 73 "
            "8C 01 43 68 09 73 2E"));
  ASSERT_TRUE(table);
  EXPECT_EQ(*table->find("A"), whole({8}));
  EXPECT_EQ(*table->find("B"), whole({8}));
  EXPECT_EQ(*table->find("C"), DeviceRecord{});  // the mapping itself: no sequence
}

TEST(StreamCodec, ListContainingItselfIsPlainData) {
  // The list is memoized, then appended to itself.
  auto table = decode_device_table(bytes("80 04 7D 8C 01 41 5D 94 28 68 00 4B 01 65 73 2E 00"));
  ASSERT_TRUE(table);
  EXPECT_EQ(*table->find("A"), (DeviceRecord{NotANumber{}, std::int64_t{1}}));
}

TEST(StreamCodec, DeepNestingNeedsNoRecursion) {
  const std::size_t depth = 100000;
  std::string stream = bytes("80 04 7D 8C 01 41");
  stream += std::string(depth, '\x5D');
  stream += std::string(depth - 1, '\x61');
  stream += bytes("73 2E");
  auto table = decode_device_table(stream);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table->find("A"), DeviceRecord{NotANumber{}});
}

TEST(StreamCodec, EveryOtherCodeFails) {
  const std::set<int> known = {0x80, 0x95, 0x2E, 0x28, 0x7D, 0x5D, 0x29, 0x85, 0x86, 0x87, 0x74,
                               0x8C, 0x58, 0x8D, 0x4B, 0x4D, 0x4A, 0x8A, 0x8B, 0x47, 0x61, 0x65,
                               0x73, 0x75, 0x94, 0x71, 0x72, 0x68, 0x6A, 0x88, 0x89, 0x4E};
  for (int code = 0; code < 256; ++code) {
    if (known.contains(code) && code != 0x80) continue;
    // Followed by bytes that would make any argument valid.
    std::string stream = bytes("80 04 7D 94") + static_cast<char>(code) + std::string(16, '\0');
    stream += bytes("2E");
    EXPECT_EQ(decode_device_table(stream), std::nullopt) << "code " << code;
  }
}

TEST(StreamCodec, MalformedStreamsFail) {
  const char* cases[] = {
      "",                                        // nothing
      "7D 94 2E",                                // no protocol
      "80 04 2E",                                // stop with nothing on the stack
      "80 04 5D 2E",                             // result not a mapping
      "80 04 4B 01 2E",                          // result a number
      "80 04 5D 94 28 68 00 65 2E",              // result a list holding itself
      "80 04 7D 8C 05 41 42 2E",                 // text longer than the input
      "80 04 7D 58 FF FF FF FF 41 2E",           // likewise, 4-byte length
      "80 04 7D 8D FF FF FF FF FF FF FF FF 2E",  // likewise, 8-byte length
      "80 04 7D 8A 09 00 2E",                    // long integer longer than the input
      "80 04 7D 8B FF FF FF 7F 00 2E",           // likewise, 4-byte length
      "80 04 95 FF 00 00 00 00 00 00 00 7D 2E",  // frame longer than the input
      "80 04 7D 8C 02 C3 28 2E",                 // text that is not UTF-8
      "80 04 7D 8C 03 ED A0 80 2E",              // an encoded surrogate
      "80 04 7D 68 00 2E",                       // memo index never stored
      "80 04 7D 94 6A 01 00 00 00 2E",           // likewise, long get
      "80 04 7D 72 FF FF FF 7F 2E",              // put index beyond the input
      "80 04 94 7D 2E",                          // memoize with an empty stack
      "80 04 73 2E",                             // set item on an empty stack
      "80 04 7D 8C 01 41 73 2E",                 // set item missing its value
      "80 04 7D 61 2E",                          // append on an empty stack
      "80 04 85 2E",                             // tuple of one, nothing to pop
      "80 04 7D 4B 01 86 2E",                    // tuple of two, one value
      "80 04 7D 65 2E",                          // append many without a mark
      "80 04 7D 75 2E",                          // set items without a mark
      "80 04 74 2E",                             // tuple without a mark
      "80 04 7D 28 8C 01 41 5D 73 2E",           // set item reaching below the mark
      "80 04 7D 28 73 2E",                       // likewise
      "80 04 28 4B 01 65 2E",                    // append many with no list below
      "80 04 7D 28 8C 01 41 75 2E",              // set items with an odd count
      "80 04 29 4B 01 61 2E",                    // append to a tuple
      "80 04 5D 8C 01 41 5D 73 2E",              // set item into a list
      "80 04 7D 28 4B 01 65 2E",                 // append many into a mapping
      "80 04 5D 28 4B 01 4B 02 75 2E",           // set items into a list
      "80 04 7D 80 04 2E",                       // protocol in mid-stream
  };
  for (const char* c : cases) {
    EXPECT_EQ(decode_device_table(bytes(c)), std::nullopt) << c;
  }
}

TEST(StreamCodec, SharedRecordCannotBlowUpTheTable) {
  // One list shared by many keys through the memo.
  const auto stream = [](int keys, int length = 2000, std::string_view item = "4B 01") {
    std::string out = bytes("80 04 7D 8C 00 5D 94 28");
    for (int i = 0; i < length; ++i) out += bytes(item);
    out += bytes("65 73");
    for (int i = 0; i < keys; ++i) {
      out += bytes("8C 05") + std::to_string(10000 + i) + bytes("68 00 73");
    }
    return out + bytes("2E");
  };
  auto few = decode_device_table(stream(10));
  ASSERT_TRUE(few);
  EXPECT_EQ(few->size(), 11u);
  EXPECT_EQ(few->entries().back().second.size(), 2000u);
  // 40 million record elements from about 200 kB: refused.
  EXPECT_EQ(decode_device_table(stream(20000)), std::nullopt);
  // Few values per key, but reals, which take five times a cell: 13 MB of
  // table from 200 kB is refused too.
  const std::string_view real = "47 40 97 70 00 00 00 00 00";  // 1500.0
  EXPECT_TRUE(decode_device_table(stream(10, 32, real)));
  EXPECT_EQ(decode_device_table(stream(20000, 32, real)), std::nullopt);
}

TEST(StreamCodec, EncodedTablesDecodeToThemselves) {
  std::mt19937_64 random(20261215);
  const std::int64_t edges[] = {0,
                                255,
                                256,
                                65535,
                                65536,
                                -1,
                                -70,
                                std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max(),
                                std::int64_t{std::numeric_limits<std::int32_t>::min()} - 1,
                                std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1,
                                std::int64_t{1} << 39,
                                -(std::int64_t{1} << 39),
                                std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()};
  const double reals[] = {0.0,    -0.0,     1.5,
                          -1e300, 4.9e-324, std::numeric_limits<double>::infinity()};
  const auto random_record = [&](std::size_t length) {
    DeviceRecord record;
    for (std::size_t i = 0; i < length; ++i) {
      switch (random() % 4) {
        case 0:
          record.emplace_back(edges[random() % std::size(edges)]);
          break;
        case 1:
          record.emplace_back(static_cast<std::int64_t>(random()));
          break;
        case 2:
          record.emplace_back(reals[random() % std::size(reals)]);
          break;
        default:
          record.emplace_back(NotANumber{});
      }
    }
    return record;
  };

  for (std::size_t devices : {1u, 2u, 7u, 1000u, 1001u, 2345u}) {
    DeviceTable table;
    for (std::size_t i = 0; i < devices; ++i) {
      const std::size_t key_length = i == 0 ? 0 : i == 1 ? 300 : random() % 20;
      std::string key(key_length, 'k');
      key += std::to_string(i) + "\xC3\xA9";
      const std::size_t length = i == 0 ? 0 : i == 1 ? 1 : i == 2 ? 2500 : random() % 25;
      table.set(std::move(key), random_record(length));
    }
    const std::string encoded = encode_device_table(table);
    EXPECT_EQ(decode_device_table(encoded), table) << devices << " devices";
  }
}

}  // namespace
}  // namespace tolvek
