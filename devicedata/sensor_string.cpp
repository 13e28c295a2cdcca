#include "devicedata/sensor_string.hpp"

#include "devicedata/number_text.hpp"
#include "devicedata/record_readings.hpp"

namespace tolvek {

namespace {

// The degree sign, U+00B0, in UTF-8.
constexpr const char* kDegree = "\xC2\xB0";

}  // namespace

double calc_batt_percent(double batt_mv) {
  if (batt_mv >= 4500) return 100;
  if (batt_mv <= 3000) return 0;
  return 100 * (batt_mv - 3000) / 1500;
}

std::optional<SensorSummary> get_sensorsummary(const DeviceTable& table, std::string_view key) {
  const auto record = table.find(key);
  if (!record) return std::nullopt;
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
  if (batt_pc == 0 && press_mbar == 0) {
    summary.dorvit = true;
    return summary;
  }
  auto batt_text = whole_text(batt_pc);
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
  std::string line;
  if (!name.empty()) {
    line = name;
  } else {
    line = s->dorvit ? "Tolvek Dorvit | MAC: " : "Tolvek Sensor | MAC: ";
    line.append(key);
  }
  line += " | RSSI: " + s->rssi;
  if (s->dorvit) return line + " | CO2: " + s->co2 + "ppm";
  line += " | Batt: " + s->battery + "% | RH: " + s->humidity + "% | T: " + s->temperature +
          kDegree + "C | P: " + s->pressure + "mbar | CO2: " + s->co2 + "ppm";
  return line;
}

std::optional<std::string> get_sensorstring(std::string_view key) {
  return get_sensorstring(*dict_devices.load(), key);
}

}  // namespace tolvek
