/*
 * Gives the machine's host name, or an empty string on failure.
 */
#include <unistd.h>

#include "platform/mqtt_link.hpp"

namespace tolvek::platform {

std::string host_name() {
  char name[256] = {};
  // The last byte stays zero, so a cut-off name still ends.
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace tolvek::platform
