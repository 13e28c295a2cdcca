/*
 * Chooses which sensor to follow, scanning the table for the highest CO2 only in `worst` mode.
 */
#include "monitor/base/followed_sensor.hpp"

#include <cmath>
#include <optional>

#include "devicedata/number_text.hpp"

namespace tolvek {

namespace {

std::optional<RecordNumber> co2_of(const RecordView& record) {
  // back() needs a non-empty record; the last field holds the CO2 value.
  if (record.empty()) return std::nullopt;
  auto c = as_number(record.back());
  // NaN would stop every comparison after it from deciding anything.
  if (c && std::isnan(as_real(*c))) return std::nullopt;
  return c;
}

}  // namespace

std::string_view followed_sensor(const DeviceTable& table, std::string_view selected,
                                 FollowedSensor mode) {
  if (mode != FollowedSensor::worst) return selected;
  std::string_view worst;
  std::optional<RecordNumber> highest;
  for (const auto& [key, record] : table.entries()) {
    auto c = co2_of(record);
    // Strictly less keeps the first of equals: with 800, 950, 950 the second entry wins.
    if (c && (!highest || number_less(*highest, *c))) {
      highest = c;
      worst = key;
    }
  }
  return worst;
}

}  // namespace tolvek
