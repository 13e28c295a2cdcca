/*
 * Turns the text of an MQTT message into CO2, temperature, humidity, pressure and battery values
 * in the program's units. read_broker_payload gives a whole reading and read_broker_field a single
 * field; a payload that isn't a bare number is parsed as JSON, and the fields are found by name or
 * by a key path. A value with a unit goes through `converted` first, then `plausible` tests its
 * range, and one that fails either is left absent. No state is kept between calls.
 */
#include "mqtt/broker_payload.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace tolvek {
namespace {

// Kept in the payload's own order: a Tasmota message's first CO2 object
// is the first in the text.
using Json = nlohmann::ordered_json;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII only, whatever the locale: the bytes of "°" pass unchanged and have to match exactly.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A finite number written alone ("415", " 21.5\n"); "nan", "inf", "415 ppm"
// and numbers beyond a double's range are none.
std::optional<double> number_text(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  double value = 0;
  // from_chars accepts "nan" and "inf", hence the isfinite test, and stops at the first character
  // it can't use, hence the test of `end`: "415 ppm" stops after 415. It takes no leading plus
  // sign.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<double> number_in(const Json& value) {
  if (value.is_number()) {
    const double number = value.get<double>();
    if (std::isfinite(number)) return number;
    return std::nullopt;
  }
  if (value.is_string()) return number_text(value.get_ref<const std::string&>());
  return std::nullopt;
}

// Parsed without recursion; nothing deeper than kMaxPayloadDepth is kept,
// and such a payload is none at all.
std::optional<Json> parse_json(std::string_view text) {
  if (text.size() > kMaxPayloadBytes) return std::nullopt;
  bool too_deep = false;
  // The outermost container is at depth 0, so 32 levels pass and the start of the 33rd sets
  // too_deep. A false only discards that part and parsing goes on, so the flag is needed to refuse
  // the whole payload rather than return it with a hole.
  const Json::parser_callback_t keep = [&too_deep](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth >= kMaxPayloadDepth) {
      too_deep = true;
    }
    return !too_deep;
  };
  Json value = Json::parse(text.begin(), text.end(), keep, /*allow_exceptions=*/false);
  if (too_deep || value.is_discarded()) return std::nullopt;
  return value;
}

// The member of `object` named `name`, compared without case ("co2",
// "CO2"; "Temperature", "temperature").
const Json* member(const Json& object, std::string_view name) {
  // The first match in the payload's order wins. The pointer is into `object` and is good only as
  // long as that is.
  for (const auto& [key, value] : object.items()) {
    if (same_ignoring_case(key, name)) return &value;
  }
  return nullptr;
}

const Json* co2_member(const Json& object) {
  const Json* found = member(object, "co2");
  return found != nullptr ? found : member(object, "CarbonDioxide");
}

// The value in the program's unit, or none when the unit isn't one of the field's. An empty unit
// means no conversion: 70.7 with "°F" gives (70.7 - 32) * 5 / 9 = 21.5, while 70.7 alone stays
// 70.7 °C.
std::optional<double> converted(BrokerField field, double value, std::string_view unit) {
  unit = trimmed(unit);
  const auto is = [unit](std::string_view name) { return same_ignoring_case(unit, name); };
  switch (field) {
    case BrokerField::co2:
      if (unit.empty() || is("ppm")) return value;
      return std::nullopt;
    case BrokerField::humidity:
    case BrokerField::battery:
      if (unit.empty() || is("%")) return value;
      return std::nullopt;
    case BrokerField::temperature:
      if (unit.empty() || is("C") || is("°C") || is("℃")) return value;
      if (is("F") || is("°F") || is("℉")) return (value - 32) * 5 / 9;
      if (is("K")) return value - 273.15;
      return std::nullopt;
    case BrokerField::pressure:
      if (unit.empty() || is("hPa") || is("mbar") || is("mb")) return value;
      if (is("Pa")) return value / 100;
      if (is("kPa")) return value * 10;
      if (is("bar")) return value * 1000;
      if (is("mmHg")) return value * 1.33322387415;
      if (is("inHg")) return value * 33.8638866667;
      if (is("psi")) return value * 68.9475729318;
      return std::nullopt;
  }
  return std::nullopt;
}

// The range is tested after the conversion, since `plausible` knows only the program's units: 300
// K passes as 26.85 °C, though 300 itself would be refused.
std::optional<double> field_value(BrokerField field, const Json* value, std::string_view unit) {
  if (value == nullptr) return std::nullopt;
  const auto number = number_in(*value);
  if (!number) return std::nullopt;
  const auto in_our_unit = converted(field, *number, unit);
  if (!in_our_unit || !plausible(field, *in_our_unit)) return std::nullopt;
  return in_our_unit;
}

// A missing unit, or one that isn't text, comes back empty, which `converted` takes as the
// program's own.
std::string unit_named(const Json& root, std::string_view key) {
  const Json* unit = root.is_object() ? member(root, key) : nullptr;
  return unit != nullptr && unit->is_string() ? unit->get<std::string>() : std::string{};
}

// The fields of `object` besides its CO2, in the top level's units.
void read_other_fields(const Json& object, const Json& root, BrokerReading& reading) {
  const std::string temperature_unit = unit_named(root, "TempUnit");
  const std::string pressure_unit = unit_named(root, "PressureUnit");
  reading.temperature =
      field_value(BrokerField::temperature, member(object, "temperature"), temperature_unit);
  reading.humidity = field_value(BrokerField::humidity, member(object, "humidity"), {});
  reading.pressure = field_value(BrokerField::pressure, member(object, "pressure"), pressure_unit);
  reading.battery = field_value(BrokerField::battery, member(object, "battery"), {});
}

BrokerReading read_object(const Json& root) {
  BrokerReading reading;
  // A CO2 member at the top settles the shape, even when its value can't be read: the objects
  // below are not searched then.
  if (const Json* co2 = co2_member(root)) {
    reading.co2 = field_value(BrokerField::co2, co2, {});
    read_other_fields(root, root, reading);
    return reading;
  }
  // Tasmota: {"Time":..., "SCD30":{"CarbonDioxide":..}, "BME280":{"Pressure":..}, "TempUnit":"C"}
  for (const auto& [key, sensor] : root.items()) {
    if (!sensor.is_object()) continue;
    // The first object with a CO2 member is the one read. In
    // {"SCD30":{"CarbonDioxide":812},"BME280":{"Pressure":1013.2}} that is SCD30, and as it has no
    // pressure, the loop below borrows 1013.2 from BME280.
    const Json* co2 = co2_member(sensor);
    if (co2 == nullptr) continue;
    reading.co2 = field_value(BrokerField::co2, co2, {});
    read_other_fields(sensor, root, reading);
    if (!reading.pressure) {
      const std::string pressure_unit = unit_named(root, "PressureUnit");
      for (const auto& [other_key, other] : root.items()) {
        if (!other.is_object()) continue;
        reading.pressure =
            field_value(BrokerField::pressure, member(other, "pressure"), pressure_unit);
        if (reading.pressure) break;
      }
    }
    return reading;
  }
  return reading;
}

// The value at `path` and the object holding it (nullptr where the path
// leads nowhere).
std::pair<const Json*, const Json*> at_path(const Json& root, const JsonPath& path) {
  // Keys must match exactly, unlike in `member`, and only objects are stepped into, not arrays. An
  // empty path gives the root with no parent.
  const Json* parent = nullptr;
  const Json* value = &root;
  for (const std::string& key : path) {
    if (!value->is_object()) return {nullptr, nullptr};
    const auto found = value->find(key);
    if (found == value->end()) return {nullptr, nullptr};
    parent = value;
    value = &*found;
  }
  return {value, parent};
}

std::string_view field_name(BrokerField field) {
  switch (field) {
    case BrokerField::co2:
      return "co2";
    case BrokerField::temperature:
      return "temperature";
    case BrokerField::humidity:
      return "humidity";
    case BrokerField::pressure:
      return "pressure";
    case BrokerField::battery:
      return "battery";
  }
  return {};
}

}  // namespace

// Bounds are inclusive. They also catch a unit left unstated: a pressure of 101325 without one is
// taken as hPa and refused.
bool plausible(BrokerField field, double value) {
  if (!std::isfinite(value)) return false;
  switch (field) {
    case BrokerField::co2:
      return value >= 0 && value <= 100000;
    case BrokerField::temperature:
      return value >= -100 && value <= 150;
    case BrokerField::humidity:
      return value >= 0 && value <= 100;
    case BrokerField::pressure:
      return value >= 100 && value <= 2000;
    case BrokerField::battery:
      return value >= 0 && value <= 100;
  }
  return false;
}

std::optional<JsonPath> parse_dotted_path(std::string_view text) {
  JsonPath path;
  while (true) {
    const auto dot = text.find('.');
    // With no dot left, substr takes the rest as the last key. A dot at the end leaves an empty
    // rest, so "air." is refused too.
    const std::string_view key = text.substr(0, dot);
    if (key.empty()) return std::nullopt;
    path.emplace_back(key);
    if (dot == std::string_view::npos) return path;
    text.remove_prefix(dot + 1);
  }
}

BrokerReading read_broker_payload(std::string_view payload, const JsonPath& co2_path) {
  BrokerReading reading;
  if (payload.size() > kMaxPayloadBytes) return reading;
  // A bare number is the CO2 whatever `co2_path` says, and it settles the payload: 200000 is out
  // of range and gives an empty reading.
  if (const auto number = number_text(payload)) {
    if (plausible(BrokerField::co2, *number)) reading.co2 = number;
    return reading;
  }
  const auto json = parse_json(payload);
  if (!json) return reading;
  if (json->is_string()) {
    reading.co2 = field_value(BrokerField::co2, &*json, {});
    return reading;
  }
  if (!json->is_object()) return reading;
  if (co2_path.empty()) return read_object(*json);
  const auto [value, parent] = at_path(*json, co2_path);
  reading.co2 = field_value(BrokerField::co2, value, {});
  // The siblings come from the object holding the CO2, but their units from the top level. With
  // the path air.co2, {"air":{"co2":640,"humidity":45}} gives 640 ppm and 45 %.
  if (parent != nullptr) read_other_fields(*parent, *json, reading);
  return reading;
}

std::optional<double> read_broker_field(std::string_view payload, BrokerField field,
                                        const JsonPath& path, std::string_view unit) {
  if (payload.size() > kMaxPayloadBytes) return std::nullopt;
  if (path.empty()) {
    if (const auto number = number_text(payload)) {
      const auto in_our_unit = converted(field, *number, unit);
      if (in_our_unit && plausible(field, *in_our_unit)) return in_our_unit;
      return std::nullopt;
    }
  }
  const auto json = parse_json(payload);
  if (!json) return std::nullopt;
  if (path.empty()) {
    if (!json->is_object()) return field_value(field, &*json, unit);
    // {"temperature": 21.5} at a temperature topic, or a whole reading.
    const Json* direct =
        field == BrokerField::co2 ? co2_member(*json) : member(*json, field_name(field));
    // A field at the top level is taken in `unit`, and the search ends there even if it can't be
    // read. Otherwise read_object looks for it, which needs a CO2 member somewhere and takes the
    // units from the payload instead of `unit`.
    if (direct != nullptr) return field_value(field, direct, unit);
    // The reading is a temporary; its field is copied into the result before it goes.
    return field_of(read_object(*json), field);
  }
  return field_value(field, at_path(*json, path).first, unit);
}

std::optional<double>& field_of(BrokerReading& reading, BrokerField field) {
  switch (field) {
    case BrokerField::co2:
      return reading.co2;
    case BrokerField::temperature:
      return reading.temperature;
    case BrokerField::humidity:
      return reading.humidity;
    case BrokerField::pressure:
      return reading.pressure;
    case BrokerField::battery:
      return reading.battery;
  }
  return reading.co2;
}

// The cast only saves a second switch: nothing is written, and the result is const again.
const std::optional<double>& field_of(const BrokerReading& reading, BrokerField field) {
  return field_of(const_cast<BrokerReading&>(reading), field);
}

}  // namespace tolvek
