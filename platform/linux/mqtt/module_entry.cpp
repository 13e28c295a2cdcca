// The MQTT module's one entry point.
#include <exception>
#include <string>
#include <utility>

#include "platform/linux/mqtt/mqtt.hpp"
#include "platform/mqtt/mosquitto_link.hpp"

// Moves the caller's report into a new link and hands the link's ownership to the caller; a
// standard exception becomes null with its text in `problem`.
extern "C" __attribute__((visibility("default"))) tolvek::platform::MqttLink* tolvek_mqtt_start(
    tolvek::platform::MqttReport* report, std::string* problem) {
  try {
    return tolvek::platform::make_mosquitto_link(std::move(*report)).release();
  } catch (const std::exception& e) {
    *problem = e.what();
    return nullptr;
  }
}
