/*
 * Turns a device's record into display text in two steps: get_sensorsummary scales the readings
 * and formats each as a string, then get_sensorstring joins the strings into one line. Broker
 * records take a path of their own, where a missing reading leaves its string empty and drops out
 * of the line. For other records, a reading that is not a number means no summary at all.
 */
#include "devicedata/sensor_string.hpp"

#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "devicedata/number_text.hpp"
#include "devicedata/record_readings.hpp"

namespace tolvek {

namespace {

// The degree sign, U+00B0, in UTF-8.
constexpr const char* kDegree = "\xC2\xB0";

// A broker sensor's record holds NotANumber where it sent nothing.
std::optional<double> broker_field(const RecordView& record, std::size_t from_end) {
  // NotANumber stops here, because as_number passes on numeric kinds only; NaN and infinities are
  // turned away below.
  const auto n = number_from_end(record, from_end);
  if (!n) return std::nullopt;
  const double value = as_real(*n);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// CO2 is the one reading required: without it there is no summary. The places from the end match
// those in record_readings, and rssi stays empty.
std::optional<SensorSummary> broker_summary(const RecordView& record) {
  const auto co2 = number_from_end(record, 1);
  if (!co2) return std::nullopt;
  auto co2_text = whole_text(*co2);
  if (!co2_text) return std::nullopt;
  SensorSummary summary;
  summary.from_broker = true;
  summary.co2 = std::move(*co2_text);
  if (const auto batt = broker_field(record, 6))
    summary.battery = whole_text(calc_batt_percent(*batt)).value_or("");
  if (const auto humi = broker_field(record, 4)) summary.humidity = fixed_text(*humi / 100, 1);
  if (const auto temp = broker_field(record, 3)) summary.temperature = fixed_text(*temp / 100, 2);
  if (const auto press = broker_field(record, 2)) summary.pressure = fixed_text(*press / 10000, 2);
  return summary;
}

// Relies on broker_summary having filled co2, which is added without a test.
std::string broker_line(const SensorSummary& s, std::string_view title) {
  std::string line(title);
  if (!s.battery.empty()) line += " | Batt: " + s.battery + "%";
  if (!s.humidity.empty()) line += " | RH: " + s.humidity + "%";
  if (!s.temperature.empty()) line += " | T: " + s.temperature + kDegree + "C";
  if (!s.pressure.empty()) line += " | P: " + s.pressure + "mbar";
  return line + " | CO2: " + s.co2 + "ppm";
}

}  // namespace

// Linear between the two limits: 3750 mV gives 100 * 750 / 1500 = 50. A NaN fails both tests and
// comes out as NaN.
double calc_batt_percent(double batt_mv) {
  if (batt_mv >= 4500) return 100;
  if (batt_mv <= 3000) return 0;
  return 100 * (batt_mv - 3000) / 1500;
}

std::optional<SensorSummary> get_sensorsummary(const DeviceTable& table, std::string_view key) {
  const auto record = table.find(key);
  if (!record) return std::nullopt;
  // A table of the data file alone is spared the second lookup.
  if (table.file_entries() != table.size() && table.from_broker(key))
    return broker_summary(*record);
  const auto r = record_readings(*record);
  if (!r) return std::nullopt;

  const double batt_pc = calc_batt_percent(as_real(r->battery));
  const double humi_pc = as_real(r->humidity) / 100;
  const double temp_c = as_real(r->temperature) / 100;
  const double press_mbar = as_real(r->pressure) / 10000;

  auto rssi_text = whole_text(r->rssi);
  auto co2_text = whole_text(r->co2);
  if (!rssi_text || !co2_text) return std::nullopt;

  SensorSummary summary;
  summary.rssi = std::move(*rssi_text);
  summary.co2 = std::move(*co2_text);
  // Tested on the unrounded values: a battery at or below 3000 mV together with a pressure of
  // exactly 0. The four fields besides rssi and co2 then stay empty.
  if (batt_pc == 0 && press_mbar == 0) {
    summary.dorvit = true;
    return summary;
  }
  auto batt_text = whole_text(batt_pc);
  // Only a NaN battery ends here, as infinities were clamped to 0 or 100. A NaN humidity,
  // temperature or pressure does not fail; fixed_text writes it as "nan".
  if (!batt_text) return std::nullopt;
  summary.battery = std::move(*batt_text);
  summary.humidity = fixed_text(humi_pc, 1);
  summary.temperature = fixed_text(temp_c, 2);
  summary.pressure = fixed_text(press_mbar, 2);
  return summary;
}

std::optional<std::string> get_sensorstring(const DeviceTable& table, std::string_view key,
                                            std::string_view name) {
  const auto s = get_sensorsummary(table, key);
  if (!s) return std::nullopt;
  // The title is the caller's name, else the broker's name, else the key.
  if (s->from_broker) {
    if (name.empty()) name = table.broker_name(key);
    return broker_line(*s, name.empty() ? key : name);
  }
  std::string line;
  if (!name.empty()) {
    // A given name replaces both the product prefix and the key.
    line = name;
  } else {
    line = s->dorvit ? "Tolvek Dorvit | MAC: " : "Tolvek Sensor | MAC: ";
    line.append(key);
  }
  line += " | RSSI: " + s->rssi;
  // Must return before the line below, which would print the empty fields as bare units.
  if (s->dorvit) return line + " | CO2: " + s->co2 + "ppm";
  line += " | Batt: " + s->battery + "% | RH: " + s->humidity + "% | T: " + s->temperature +
          kDegree + "C | P: " + s->pressure + "mbar | CO2: " + s->co2 + "ppm";
  return line;
}

std::optional<std::string> get_sensorstring(std::string_view key) {
  // The result owns its characters, so it stays valid after the loaded table pointer is gone.
  return get_sensorstring(*dict_devices.load(), key);
}

}  // namespace tolvek
