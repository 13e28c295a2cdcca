#include "devicedata/record_readings.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace tolvek {

namespace {

std::optional<RecordNumber> number_at(const RecordView& record, std::size_t pos) {
  if (pos >= record.size()) return std::nullopt;
  return as_number(record[pos]);
}

// Median of the RSSI window; std::nullopt when the window is empty or holds
// something that is not a number. The window is short and fixed: sorted in
// place on the stack, since every cycle takes it for many sensors.
std::optional<RecordNumber> rssi_median(const RecordView& record) {
  const std::size_t end = std::min(lenOfRssiFilter, record.size());
  if (end <= kRssiWindowStart) return std::nullopt;
  std::array<RecordNumber, lenOfRssiFilter - kRssiWindowStart> window;
  // The scanner writes whole dBm: those are ordered without the exact
  // comparison across kinds.
  std::array<std::int64_t, lenOfRssiFilter - kRssiWindowStart> wholes;
  bool all_whole = true;
  std::size_t size = 0;
  for (std::size_t pos = kRssiWindowStart; pos < end; ++pos) {
    auto n = number_at(record, pos);
    if (!n || std::isnan(as_real(*n))) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*n)) {
      wholes[size] = *i;
    } else {
      all_whole = false;
    }
    window[size++] = *n;
  }
  const auto last = static_cast<std::ptrdiff_t>(size);
  const std::size_t mid = size / 2;
  if (all_whole) {
    std::sort(wholes.begin(), wholes.begin() + last);
    if (size % 2 == 1) return wholes[mid];
    return (static_cast<double>(wholes[mid - 1]) + static_cast<double>(wholes[mid])) / 2.0;
  }
  std::sort(window.begin(), window.begin() + last, number_less);
  if (size % 2 == 1) return window[mid];
  return (as_real(window[mid - 1]) + as_real(window[mid])) / 2.0;
}

}  // namespace

std::optional<RecordNumber> number_from_end(const RecordView& record, std::size_t from_end) {
  if (from_end > record.size()) return std::nullopt;
  return number_at(record, record.size() - from_end);
}

std::optional<RecordReadings> record_readings(const RecordView& record) {
  const auto rssi = rssi_median(record);
  const auto batt = number_from_end(record, 6);
  const auto humi = number_from_end(record, 4);
  const auto temp = number_from_end(record, 3);
  const auto press = number_from_end(record, 2);
  const auto co2 = number_from_end(record, 1);
  if (!rssi || !batt || !humi || !temp || !press || !co2) return std::nullopt;
  return RecordReadings{*rssi, *batt, *humi, *temp, *press, *co2};
}

}  // namespace tolvek
