#pragma once

#include <string>

#include "platform/mqtt_link.hpp"

struct mosquitto;

namespace tolvek::platform {

// Sets what a new client says when it connects: the will ("offline" at the
// status, retained) when `will`, the user name and password, TLS with the
// system's CA certificates or the CA file. The library's result code;
// `problem` says why the CA file was refused, which the library isn't
// asked to read then.
int set_client_options(mosquitto* client, const MqttConnection& connection, bool will,
                       std::string& problem);

}  // namespace tolvek::platform
