#pragma once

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

// The MQTT client id of this computer and home: two computers on one
// broker, or two homes on one computer, never push each other off it.
// Letters, digits, "-" and "_" only, so it is also a topic level.
std::string mqtt_client_id(std::string_view host_name, std::string_view home_hash);

}  // namespace tolvek
