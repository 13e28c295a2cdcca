#pragma once

#include <optional>
#include <string_view>

#include "mqtt/broker_payload.hpp"

namespace tolvek {

// Understands the value_template forms publishers announce for a number:
//   {{ value }}                 the payload itself (empty path)
//   {{ value_json.co2 }}        {{ value_json.air.co2 }}
//   {{ value_json['co2'] }}     {{ value_json["air"]["co2"] }}
// each optionally followed by filters that keep the number a number:
// `| float`, `| float(0)`, `| int`, `| int(0)`, `| round`, `| round(1)`.
// Whitespace inside the braces is free. Anything else (other filters,
// arithmetic, conditions, text around the braces) is std::nullopt: not
// understood.
// Longer templates are none of the simple forms.
inline constexpr std::size_t kMaxTemplateBytes = 1024;

std::optional<JsonPath> parse_value_template(std::string_view text);

}  // namespace tolvek
