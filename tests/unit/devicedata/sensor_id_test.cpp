/*
 * Checks how device keys become names made of letters, digits and underscores, and how keys that
 * would share a name are told apart. The first key to produce a name keeps it plain, and later
 * ones get a short hash, so the order of the keys matters. The hash itself is tested last.
 */
#include "devicedata/sensor_id.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicedata/byte_digest.hpp"

namespace tolvek {
namespace {

TEST(SensorIds, KeepLettersAndDigitsAndOneUnderscorePerOtherCharacter) {
  // The two bytes of the UTF-8 letter after K are one character, so they give one underscore, not
  // two.
  const std::vector<std::string> keys{"D4:5F:00:AA:01:b2",
                                      "K\xc3\xbc"
                                      "che 1",
                                      "", "a-b.c"};
  EXPECT_EQ(sensor_ids(keys),
            (std::vector<std::string>{"D4_5F_00_AA_01_b2", "K_che_1", "", "a_b_c"}));
  // Each end of the letters and digits, and the character on either side.
  EXPECT_EQ(sensor_ids(std::vector<std::string>{"/09:@AZ[`az{\x7f"}),
            std::vector<std::string>{"_09__AZ__az__"});
}

TEST(SensorIds, AKeyThatGivesATakenNameGetsAHashOfItsOwnKey) {
  const std::vector<std::string> keys{"AA:BB", "AA-BB", "AA BB", "AA:BB:CC"};
  const auto ids = sensor_ids(keys);
  ASSERT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids[0], "AA_BB");
  // The hash is taken from the raw key, since the cleaned names are equal. A hyphen in a key turns
  // into an underscore, so the suffix stands out from a plain name.
  EXPECT_EQ(ids[1], "AA_BB-" + hex_digest("AA-BB", 6));
  EXPECT_EQ(ids[2], "AA_BB-" + hex_digest("AA BB", 6));
  EXPECT_NE(ids[1], ids[2]);
  EXPECT_EQ(ids[3], "AA_BB_CC");
  // The same keys always give the same names.
  EXPECT_EQ(sensor_ids(keys), ids);
}

TEST(HexDigest, GivesTheDigitsAskedForInLowercase) {
  const std::string h = hex_digest("home", 16);
  ASSERT_EQ(h.size(), 16u);
  EXPECT_EQ(h.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(hex_digest("home", 6), h.substr(0, 6));
  EXPECT_NE(hex_digest("home2", 16), h);
  // Asking for more than 32 digits gives 32, which is 128 bits.
  EXPECT_EQ(hex_digest("home", 40).size(), 32u);
}

}  // namespace
}  // namespace tolvek
