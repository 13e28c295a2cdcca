#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace tolvek {

// A sensor's readings: PREFIX/ID/state, where ID is the sensor's topic key
// (sensor_ids()).
std::string state_topic(const MqttSettings& mqtt, std::string_view id);

// A computer's availability: PREFIX/NAME/status, where NAME is the
// computer's topic name (mqtt_client_id()).
std::string status_topic(const MqttSettings& mqtt, std::string_view name);

// The ids of the sensors a computer publishes: PREFIX/NAME/sensors.
std::string sensors_topic(const MqttSettings& mqtt, std::string_view name);

// Home Assistant's discovery config of a computer's status:
// DISCOVERY_PREFIX/binary_sensor/tolvek_NAME/status/config.
std::string status_config_topic(const MqttSettings& mqtt, std::string_view name);

// Home Assistant's discovery config of one measured field of a sensor:
// DISCOVERY_PREFIX/sensor/tolvek_ID/FIELD/config.
std::string config_topic(const MqttSettings& mqtt, std::string_view id, std::string_view field);

// The name earlier versions gave this computer and home, "tolvek-HOST-HASH8",
// both as client id and in the status topic: its status topic is cleared.
// Letters, digits, "-" and "_" only, so it is also a topic level.
std::string mqtt_client_id(std::string_view host_name, std::string_view home_hash);

// This computer and home's name on the broker, CLIENT in the status topic,
// the same at every start: "tolvek-HOST-" and 8 hex digits of a hash of the
// machine key (platform::machine_key()) and the home's hash, so computers
// cloned from one image differ. Without a machine key, mqtt_client_id().
// At most 48 characters: letters, digits, "-" and "_".
std::string mqtt_stable_name(std::string_view host_name, std::string_view machine_key,
                             std::string_view home_hash);

// The connection's client id: the stable name and 8 hex digits of `random`,
// drawn at each start, so that two computers with one stable name never
// push each other off the broker. At most 57 characters.
std::string mqtt_connection_id(std::string_view stable_name, std::uint32_t random);

}  // namespace tolvek
