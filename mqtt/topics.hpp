#pragma once

#include <string>
#include <string_view>

#include "settings/settings.hpp"

namespace tolvek {

// A sensor's readings: PREFIX/ID/state, where ID is the sensor's topic key
// (sensor_ids()).
std::string state_topic(const MqttSettings& mqtt, std::string_view id);

// This computer's availability: PREFIX/CLIENT/status.
std::string status_topic(const MqttSettings& mqtt, std::string_view client_id);

// Home Assistant's discovery config of one measured field of a sensor:
// DISCOVERY_PREFIX/sensor/tolvek_ID/FIELD/config.
std::string config_topic(const MqttSettings& mqtt, std::string_view id, std::string_view field);

// The MQTT client id of this computer and home: two computers on one
// broker, or two homes on one computer, never push each other off it.
// Letters, digits, "-" and "_" only, so it is also a topic level.
std::string mqtt_client_id(std::string_view host_name, std::string_view home_hash);

}  // namespace tolvek
