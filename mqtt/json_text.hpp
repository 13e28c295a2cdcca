#pragma once

#include <string>
#include <string_view>

namespace tolvek {

// Appends `text` (UTF-8) as a JSON string: quoted, with quotes, backslashes
// and control characters escaped.
void append_json_string(std::string& out, std::string_view text);

// Appends a finite number in its shortest form that reads back the same, as
// the readings log writes it.
void append_json_number(std::string& out, double value);

}  // namespace tolvek
