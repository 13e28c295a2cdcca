#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvek {

// What a field of a sensor announced through Home Assistant's MQTT
// discovery measures.
enum class AnnouncedField { co2, temperature, humidity, pressure, battery };

// One entity a publisher announced at DISCOVERY_PREFIX/sensor/.../config,
// with its abbreviated keys expanded and the "~" base topic applied.
struct Announcement {
  AnnouncedField field = AnnouncedField::co2;
  std::string unique_id;
  // The device's first identifier, shared by the entities of one device;
  // empty when the config names none.
  std::string device_id;
  std::string device_name;  // empty when the config names none
  std::string state_topic;
  std::string value_template;  // as written; empty: the payload is the value
  // The unit the publisher states (°F, K, kPa, mmHg, inHg, V, ...); empty
  // when it names none.
  std::string unit;

  bool operator==(const Announcement&) const = default;
};

// Reads a discovery config heard at `topic`. std::nullopt for a config that
// announces nothing we read (another device class, a removed entity's empty
// payload, any Tolvek Tray's own announcement) and for one that can't be
// read, with `problem` saying why in the latter case only: not one JSON
// object within 64 KiB and 32 levels, no unique_id or state_topic, or a
// state topic that can't be subscribed to (a wildcard, or a "~" without a
// base).
std::optional<Announcement> read_announcement(std::string_view discovery_prefix,
                                              std::string_view topic, std::string_view payload,
                                              std::string& problem);

}  // namespace tolvek
