#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// The longest topic or path a [Sensor KEY] section may give, in bytes. MQTT
// allows 65535; real topics are a few dozen bytes, and a longer one is far
// more likely a paste gone wrong than a topic.
inline constexpr std::size_t kMaxBrokerTopicBytes = 256;

// A topic a sensor's readings are published at, to subscribe to: UTF-8, at
// most kMaxBrokerTopicBytes, without the wildcards + and # (a publisher's
// topic never holds them) and without control characters (NUL included).
// Empty levels are allowed, as MQTT allows them ("/home/co2").
// std::nullopt when `text` (trimmed) is none.
std::optional<std::string> subscription_topic(std::string_view text);

// A path of keys into a JSON object, joined by dots, such as
// SCD30.CarbonDioxide: no empty key, UTF-8 (JSON's keys are), without
// control characters, at most kMaxBrokerTopicBytes. std::nullopt when
// `text` (trimmed) is none.
std::optional<std::string> json_path(std::string_view text);

}  // namespace tolvek
