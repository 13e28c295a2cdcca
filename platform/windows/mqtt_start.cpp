// The MQTT link on Windows: libmosquitto is linked in, built without TLS.
#include <exception>

#include "platform/mqtt_link.hpp"

#ifdef TOLVEK_WITH_MQTT
#include "platform/mqtt/mosquitto_link.hpp"
#endif

namespace tolvek::platform {

std::unique_ptr<MqttLink> start_mqtt_link(MqttReport report, std::string& problem) {
#ifdef TOLVEK_WITH_MQTT
  try {
    return make_mosquitto_link(std::move(report));
  } catch (const std::exception& e) {
    problem = e.what();
    return nullptr;
  }
#else
  static_cast<void>(report);
  problem = "this build of Tolvek Tray has no MQTT";
  return nullptr;
#endif
}

}  // namespace tolvek::platform
