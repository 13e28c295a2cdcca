#pragma once

#include <span>
#include <string>
#include <vector>

namespace tolvek {

// A name for each device key that other programs accept where a key's
// colons and other characters are not allowed (a tray item's Id, a topic
// level): every character that is not an ASCII letter or digit becomes "_".
// Where two keys give the same text, the later one gets "-" and six hex
// digits of a hash of its key, so two keys never share a name. The names
// come in the order of `keys`, and the same keys in the same order always
// give the same names.
std::vector<std::string> sensor_ids(std::span<const std::string> keys);

}  // namespace tolvek
