#pragma once

#include <optional>

#include "devicedata/device_table.hpp"
#include "devicedata/number_text.hpp"

namespace tolvek {

// The numbers a summary is made of, as the record holds them: the median of
// the RSSI window and the readings at their places from the end.
struct RecordReadings {
  RecordNumber rssi;
  RecordNumber battery;      // millivolts
  RecordNumber humidity;     // 1/100 %
  RecordNumber temperature;  // 1/100 degrees Celsius
  RecordNumber pressure;     // 1/10000 mbar
  RecordNumber co2;          // ppm
};

// std::nullopt when the record is too short, or one of them is not a number
// (a NaN in the RSSI window included: it has no place in an ordering).
std::optional<RecordReadings> record_readings(const RecordView& record);

// The number at `from_end` places from the end (1 is the last); std::nullopt
// past the start or for something that is not a number.
std::optional<RecordNumber> number_from_end(const RecordView& record, std::size_t from_end);

}  // namespace tolvek
