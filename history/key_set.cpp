/*
 * Finds a key by hashing it to a slot and probing onward until a slot's number leads to equal text
 * or the slot is free. Insertion rules out a duplicate, makes room, appends the text and only then
 * claims a slot.
 */
#include "history/key_set.hpp"

#include <algorithm>
#include <functional>
#include <limits>

namespace tolvek {

namespace {

std::size_t hash_of(std::string_view key) {
  return std::hash<std::string_view>{}(key);
}

}  // namespace

std::string_view KeySet::key_at(std::uint32_t number) const {
  return std::string_view(keys_).substr(starts_[number], starts_[number + 1] - starts_[number]);
}

std::size_t KeySet::slot_of(std::string_view key, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // Wraps at the table's end; the loop is sure to stop because insert() leaves at least half the
  // slots free.
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0 || key_at(slots_[i] - 1) == key) return i;
  }
}

bool KeySet::contains(std::string_view key) const {
  if (slots_.empty()) return false;
  return slots_[slot_of(key, hash_of(key))] != 0;
}

bool KeySet::insert(std::string_view key) {
  constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
  if (contains(key)) return false;
  if (keys_.size() + key.size() >= kMax || size() + 1 >= kMax / 2) return false;
  // With 64 slots, the 33rd key gives 66 > 64 and doubles the table to 128.
  if ((size() + 1) * 2 > slots_.size()) grow();
  if (starts_.empty()) starts_.push_back(0);
  const auto number = static_cast<std::uint32_t>(size());
  keys_.append(key);
  starts_.push_back(static_cast<std::uint32_t>(keys_.size()));
  slots_[slot_of(key, hash_of(key))] = number + 1;
  return true;
}

void KeySet::clear() {
  keys_.clear();
  starts_.clear();
  std::fill(slots_.begin(), slots_.end(), 0);
}

void KeySet::grow() {
  std::vector<std::uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : old.size() * 2, 0);
  // The mask has changed, so each number needs a new slot; the key texts stay put.
  for (const std::uint32_t number : old) {
    if (number != 0) slots_[slot_of(key_at(number - 1), hash_of(key_at(number - 1)))] = number;
  }
}

}  // namespace tolvek
