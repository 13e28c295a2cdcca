#pragma once

#include <string>

#include "platform/mqtt_link.hpp"

namespace tolvek::platform {

// The MQTT link lives in a module of its own, linked with libmosquitto and
// loaded only when a broker is set, so that nobody else maps the library
// (or the TLS library under it). Its entry point, looked up by name; module
// and program are always built together.

// extern "C" MqttLink* tolvek_mqtt_start(MqttReport* report, std::string* problem);
//   Starts the link's thread. nullptr with `problem` set when it can't.
inline constexpr const char* kMqttStartSymbol = "tolvek_mqtt_start";
using MqttStart = MqttLink* (*)(MqttReport* report, std::string* problem);

// The module's file name, looked for beside the program (build tree) and in
// <prefix>/lib/tolvek-tray (installed).
inline constexpr const char* kMqttModuleName = "tolvek-tray-mqtt.so";

}  // namespace tolvek::platform
