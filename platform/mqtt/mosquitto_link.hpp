#pragma once

#include <memory>

#include "platform/mqtt_link.hpp"

namespace tolvek::platform {

// The MQTT link on libmosquitto, with its thread running. Throws
// std::runtime_error when the library can't be set up.
std::unique_ptr<MqttLink> make_mosquitto_link(MqttReport report);

}  // namespace tolvek::platform
