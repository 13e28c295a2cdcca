#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// Larger or deeper configs are refused unread: real ones are a few hundred
// bytes, three levels deep.
constexpr std::size_t kMaxDiscoveryConfigSize = 64 * 1024;
constexpr std::size_t kMaxDiscoveryConfigDepth = 32;

// The keys of a Home Assistant discovery config that we read, under their
// full or abbreviated names, as written: the "~" base is not applied yet.
// std::nullopt: absent, or null. A key given twice counts as its last.
struct DiscoveryConfig {
  std::optional<std::string> base;  // "~"
  std::optional<std::string> state_topic;
  std::optional<std::string> device_class;
  std::optional<std::string> value_template;
  std::optional<std::string> unique_id;
  std::optional<std::string> unit;
  // The device's first identifier (its identifiers may be one text or a
  // list) and its name.
  std::optional<std::string> device_id;
  std::optional<std::string> device_name;
  // The first of these keys, as written, whose value we can't take: not
  // text or null (a device: not an object or null; identifiers: a list
  // whose first item isn't text); empty when there is none.
  std::string unreadable;
};

// Reads a config's JSON. std::nullopt, with `problem` saying why, for text
// that isn't one JSON object within the limits above.
std::optional<DiscoveryConfig> read_discovery_config(std::string_view payload,
                                                     std::string& problem);

}  // namespace tolvek
