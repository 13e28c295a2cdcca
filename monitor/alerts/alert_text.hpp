#pragma once

#include <string>
#include <string_view>

#include "devicedata/number_text.hpp"

namespace tolvek {

// The title of the alert of `band` ("greenyellow" to "red"; "" for any
// other band, which never alerts), and the message every alert carries for
// level `c` in the sensor named `room` (empty when it has no name); throws
// std::length_error for a whole number too long to write.
const char* alert_title(std::string_view band);
std::string alert_message(const RecordNumber& c, std::string_view room);

}  // namespace tolvek
