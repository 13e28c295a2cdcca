#pragma once

#include <string_view>

namespace tolvek {

// A value without the blanks around it.
std::string_view trim_value(std::string_view text);

// True when `text` holds a C0 or C1 control character or DEL, which no
// value may hold: they would break the one-line messages and the menu.
bool has_control_character(std::string_view text);

}  // namespace tolvek
