#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tolvek {

// Sensor keys, looked up by a view without making a string: each cycle asks
// about every sensor of a table that may hold thousands.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};
using KeySet = std::unordered_set<std::string, KeyHash, std::equal_to<>>;

}  // namespace tolvek
