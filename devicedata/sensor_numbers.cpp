#include "devicedata/sensor_numbers.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "devicedata/big_whole.hpp"
#include "devicedata/record_readings.hpp"
#include "devicedata/sensor_string.hpp"

namespace tolvek {

namespace {

// What a text of digits reads back as; none when it reads as no finite
// number (too large for a double).
std::optional<double> read_back(const char* first, const char* last) {
  double value = 0;
  const auto res = std::from_chars(first, last, value);
  if (res.ec != std::errc() || res.ptr != last || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The number whole_text() writes. The outer std::nullopt: it writes nothing
// (a NaN, an infinity, a whole number too long); the inner one: its digits
// read back as no finite number.
std::optional<std::optional<double>> whole_number(const RecordNumber& number) {
  // A 64-bit whole number's digits read back as its nearest double, which
  // the conversion gives as well.
  if (const auto* i = std::get_if<std::int64_t>(&number))
    return std::optional<double>(static_cast<double>(*i));
  if (const auto* b = std::get_if<BigWhole>(&number)) {
    const auto digits = big_digits(*b);
    if (!digits) return std::nullopt;
    return read_back(digits->data(), digits->data() + digits->size());
  }
  const double d = std::get<double>(number);
  if (!std::isfinite(d)) return std::nullopt;
  const double t = std::trunc(d);
  // Cut towards zero and written without a sign when it is zero, so -0.5
  // reads back as 0, not -0.
  return std::optional<double>(t == 0 ? 0.0 : t);
}

// The number fixed_text(value, decimals) reads back as: its rounding to
// `decimals` is the decimal text's, so the text is made, on the stack.
std::optional<double> fixed_number(double value, int decimals) {
  if (!std::isfinite(value)) return std::nullopt;
  // Room for any double in fixed notation with two decimals.
  std::array<char, 400> buf;
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (res.ec != std::errc()) return std::nullopt;
  return read_back(buf.data(), res.ptr);
}

// A sensor from the broker: its summary's texts read back, few as they are.
std::optional<SensorNumbers> broker_numbers(const DeviceTable& table, std::string_view key) {
  const auto summary = get_sensorsummary(table, key);
  if (!summary) return std::nullopt;
  const auto number = [](const std::string& text) -> std::optional<double> {
    if (text.empty()) return std::nullopt;
    return read_back(text.data(), text.data() + text.size());
  };
  SensorNumbers out;
  out.battery = number(summary->battery);
  out.humidity = number(summary->humidity);
  out.temperature = number(summary->temperature);
  out.pressure = number(summary->pressure);
  out.co2 = number(summary->co2);
  return out;
}

}  // namespace

std::optional<SensorNumbers> get_sensornumbers(const DeviceTable& table, std::string_view key) {
  const auto record = table.find(key);
  if (!record) return std::nullopt;
  // A table of the data file alone is spared the second lookup.
  if (table.file_entries() != table.size() && table.from_broker(key))
    return broker_numbers(table, key);
  const auto r = record_readings(*record);
  if (!r) return std::nullopt;

  const double batt_pc = calc_batt_percent(as_real(r->battery));
  const double humi_pc = as_real(r->humidity) / 100;
  const double temp_c = as_real(r->temperature) / 100;
  const double press_mbar = as_real(r->pressure) / 10000;

  const auto rssi = whole_number(r->rssi);
  const auto co2 = whole_number(r->co2);
  if (!rssi || !co2) return std::nullopt;

  SensorNumbers numbers;
  numbers.rssi = *rssi;
  numbers.co2 = *co2;
  if (batt_pc == 0 && press_mbar == 0) {
    numbers.dorvit = true;
    return numbers;
  }
  const auto battery = whole_number(batt_pc);
  if (!battery) return std::nullopt;
  numbers.battery = *battery;
  numbers.humidity = fixed_number(humi_pc, 1);
  numbers.temperature = fixed_number(temp_c, 2);
  numbers.pressure = fixed_number(press_mbar, 2);
  return numbers;
}

}  // namespace tolvek
