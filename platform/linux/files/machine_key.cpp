#include <systemd/sd-id128.h>

#include "platform/mqtt_link.hpp"

namespace tolvek::platform {

namespace {

// The program's own application id: what /etc/machine-id is hashed with, so
// the key says nothing about the machine id or other programs' keys.
constexpr sd_id128_t kApplication = {.bytes = {0xc1, 0x38, 0xbf, 0x40, 0xa0, 0x64, 0x4d, 0xa9, 0x82,
                                               0x98, 0x59, 0xa0, 0xe2, 0x85, 0x88, 0x5c}};

}  // namespace

std::string machine_key() {
  sd_id128_t key{};
  // An HMAC-SHA256 of the machine id keyed for this application; fails
  // without a (valid) /etc/machine-id, as in some containers.
  if (sd_id128_get_machine_app_specific(kApplication, &key) < 0) return {};
  char text[SD_ID128_STRING_MAX] = {};
  return sd_id128_to_string(key, text);
}

}  // namespace tolvek::platform
