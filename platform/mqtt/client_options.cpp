#include "platform/mqtt/client_options.hpp"

#include <mosquitto.h>

#include <cstdint>

#include "platform/user_file.hpp"

namespace tolvek::platform {

namespace {

// Far more than any bundle of CA certificates.
constexpr std::uintmax_t kMaxCaFile = 16 * 1024 * 1024;

}  // namespace

int set_client_options(mosquitto* client, const MqttConnection& c, bool will,
                       std::string& problem) {
  int rc = MOSQ_ERR_SUCCESS;
  if (will) rc = mosquitto_will_set(client, c.status_topic.c_str(), 7, "offline", 0, true);
  if (rc == MOSQ_ERR_SUCCESS && !c.username.empty()) {
    rc = mosquitto_username_pw_set(client, c.username.c_str(),
                                   c.password.empty() ? nullptr : c.password.c_str());
  }
  if (rc != MOSQ_ERR_SUCCESS || !c.tls) return rc;
  if (c.ca_file.empty()) return mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
  const std::string ca = c.ca_file.string();
  // The library would wait in open() on a FIFO, and read any size.
  if (const auto why = user_file_problem(c.ca_file, kMaxCaFile); !why.empty()) {
    problem = "the CA file " + ca + " " + why;
    return MOSQ_ERR_INVAL;
  }
  return mosquitto_tls_set(client, ca.c_str(), nullptr, nullptr, nullptr, nullptr);
}

}  // namespace tolvek::platform
