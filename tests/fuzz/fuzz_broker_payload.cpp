// Any payload at a broker sensor's topic: never a crash, and every field
// read is a finite number in its field's range, however it was found.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mqtt/broker_payload.hpp"

namespace {

using tolvek::BrokerField;

void check(bool holds) {
  if (!holds) std::abort();
}

void check_field(BrokerField field, const std::optional<double>& value) {
  if (value) check(tolvek::plausible(field, *value));
}

void check_reading(const tolvek::BrokerReading& reading) {
  check_field(BrokerField::co2, reading.co2);
  check_field(BrokerField::temperature, reading.temperature);
  check_field(BrokerField::humidity, reading.humidity);
  check_field(BrokerField::pressure, reading.pressure);
  check_field(BrokerField::battery, reading.battery);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  // A first line "#a.b" is a co2 path for the rest.
  tolvek::JsonPath path;
  if (payload.substr(0, 1) == "#") {
    const auto end = payload.find('\n');
    if (end != std::string_view::npos) {
      path = tolvek::parse_dotted_path(payload.substr(1, end - 1)).value_or(tolvek::JsonPath{});
      payload.remove_prefix(end + 1);
    }
  }
  const tolvek::BrokerReading reading = tolvek::read_broker_payload(payload, path);
  check_reading(reading);
  // Spaces around a payload change nothing, unless they take it over the limit.
  if (payload.size() + 2 <= tolvek::kMaxPayloadBytes) {
    const std::string spaced = " " + std::string(payload) + "\n";
    check(tolvek::read_broker_payload(spaced, path) == reading);
  }
  for (const BrokerField field : {BrokerField::co2, BrokerField::temperature, BrokerField::humidity,
                                  BrokerField::pressure, BrokerField::battery}) {
    for (const char* unit : {"", "°F", "K", "mmHg", "inHg", "psi", "Pa", "%"}) {
      check_field(field, tolvek::read_broker_field(payload, field, path, unit));
    }
  }
  return 0;
}
