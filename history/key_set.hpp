#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

// A set of sensor keys, looked up by a view without making a string. Held
// compactly, as every key of a table may be in it: the keys one after
// another in one buffer, and an open-addressed table of their numbers, so
// ten thousand keys take about a third of what a node-based set takes.
class KeySet {
 public:
  bool contains(std::string_view key) const;
  // False when the key was there already, or when the set is full (more
  // than 4 GiB of keys, which no data file holds).
  bool insert(std::string_view key);
  // Empties the set and keeps its room, for the next minute's keys.
  void clear();
  std::size_t size() const { return starts_.empty() ? 0 : starts_.size() - 1; }

 private:
  std::string_view key_at(std::uint32_t number) const;
  // The slot holding `key`, or the free slot where it would go.
  std::size_t slot_of(std::string_view key, std::size_t hash) const;
  void grow();

  std::string keys_;                   // every key, one after another
  std::vector<std::uint32_t> starts_;  // where each key starts, and past the last one
  std::vector<std::uint32_t>
      slots_;  // key number + 1, 0 when free; a power of two, under half full
};

}  // namespace tolvek
