#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "devicedata/device_table.hpp"

namespace tolvek {

// Decodes one serialised device table from the start of `bytes`. Builds plain
// data only; any code it does not know, or any inconsistency, fails the whole
// decode (std::nullopt). Bytes after the stop code are ignored.
std::optional<DeviceTable> decode_device_table(std::string_view bytes);

// Encodes a table with protocol 4 and one frame, memoizing every container
// and text, the shape the scanner writes.
std::string encode_device_table(const DeviceTable& table);

}  // namespace tolvek
