#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicedata/broker_sensor.hpp"

namespace tolvek {

// A field of a broker reading.
enum class BrokerField { co2, temperature, humidity, pressure, battery };

// What a reading from the broker may hold; a value outside is taken as a
// fault of the publisher and left out:
//   co2          0 .. 100000 ppm (sensors stop at 10000 or 40000)
//   temperature  -100 .. 150 °C
//   humidity     0 .. 100 %
//   pressure     100 .. 2000 hPa (the same as mbar)
//   battery      0 .. 100 %
bool plausible(BrokerField field, double value);

// The member of `reading` that holds `field`.
std::optional<double>& field_of(BrokerReading& reading, BrokerField field);
const std::optional<double>& field_of(const BrokerReading& reading, BrokerField field);

// Payloads longer than this, or nested deeper than kMaxPayloadDepth, are no
// reading.
inline constexpr std::size_t kMaxPayloadBytes = 64 * 1024;
inline constexpr int kMaxPayloadDepth = 32;

// A path of keys into a JSON payload; empty: the payload itself.
using JsonPath = std::vector<std::string>;

// "air.co2" -> {"air", "co2"}. std::nullopt for an empty path or an empty
// key ("air..co2", ".co2").
std::optional<JsonPath> parse_dotted_path(std::string_view text);

// Reads the payload at a sensor's topic by its shape:
//  - a JSON object with "co2" and, where present, "temperature" (°C),
//    "humidity" (%), "pressure" (hPa) and "battery" (%);
//  - a JSON object one of whose objects holds "CarbonDioxide", with that
//    object's "Temperature" and "Humidity" and any object's "Pressure", in
//    the units the top level's "TempUnit" (C, F, K) and "PressureUnit"
//    (hPa, mmHg, inHg, kPa, psi...) name;
//  - a number, or a JSON string holding one: the CO2 alone.
// With `co2_path`, the CO2 is the value there, the other fields its
// siblings'. Whatever is not one of these (too long, too deep, not JSON,
// "unavailable", no CO2 anywhere) is a reading without any field.
BrokerReading read_broker_payload(std::string_view payload, const JsonPath& co2_path = {});

// Reads one field from a payload: the value at `path` (a number, or a
// string holding one), or with no path the payload itself, or when that is
// a JSON object, the field as read_broker_payload finds it. The value is in
// `unit` (as a publisher states it: "°F", "K", "kPa", "mmHg", "%", ...;
// empty: the program's own) and comes back in the program's units;
// std::nullopt when there is none, the unit is not one of the field's, or it
// is out of range.
std::optional<double> read_broker_field(std::string_view payload, BrokerField field,
                                        const JsonPath& path = {}, std::string_view unit = {});

}  // namespace tolvek
