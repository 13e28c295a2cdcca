#include <gtest/gtest.h>

#include <set>
#include <string>

#include "history/key_set.hpp"

namespace tolvek {
namespace {

// Against an ordinary set, through growth and a reuse after clear(): keys
// that are prefixes of each other, the empty key, and repeats.
TEST(KeySet, HoldsWhatASetHolds) {
  KeySet keys;
  std::set<std::string> model;
  const auto key_of = [](int i) {
    if (i % 97 == 0) return std::string();
    return "C4:7C:8D:" + std::to_string(i % 5000) + (i % 3 == 0 ? "" : ":x");
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 12000; ++i) {
      const std::string key = key_of(i * (round + 1));
      EXPECT_EQ(keys.contains(key), model.contains(key)) << key;
      EXPECT_EQ(keys.insert(key), model.insert(key).second) << key;
      EXPECT_TRUE(keys.contains(key));
    }
    EXPECT_EQ(keys.size(), model.size());
    EXPECT_FALSE(keys.contains("C4:7C:8D:"));  // a prefix of every key held
    EXPECT_FALSE(keys.contains("C4:7C:8D:1:x:y"));
    keys.clear();
    model.clear();
    EXPECT_EQ(keys.size(), 0u);
    EXPECT_FALSE(keys.contains(key_of(1)));
    EXPECT_FALSE(keys.contains(""));
  }
}

}  // namespace
}  // namespace tolvek
