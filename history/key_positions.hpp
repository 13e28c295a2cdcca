#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvek {

// Where a store's sensors are, by the hash of their keys: every sensor of a
// large table is looked up in each cycle and most are not held, so a lookup
// must not walk the held ones. Built again whenever the held sensors change,
// which is seldom.
class KeyPositions {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  static std::size_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // `hash_at(i)` is the hash of the i-th of `count` held sensors.
  template <typename HashAt>
  void build(std::size_t count, HashAt hash_at) {
    sorted_.clear();
    for (std::size_t i = 0; i < count; ++i) sorted_.emplace_back(hash_at(i), i);
    std::sort(sorted_.begin(), sorted_.end());
  }

  // The position of the sensor with `hash` for which `is_key(position)`
  // holds; npos when there is none.
  template <typename IsKey>
  std::size_t find(std::size_t hash, IsKey is_key) const {
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(),
                               std::pair<std::size_t, std::size_t>{hash, 0});
    for (; it != sorted_.end() && it->first == hash; ++it) {
      if (is_key(it->second)) return it->second;
    }
    return npos;
  }

 private:
  std::vector<std::pair<std::size_t, std::size_t>> sorted_;
};

}  // namespace tolvek
