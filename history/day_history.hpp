#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "history/key_positions.hpp"
#include "platform/local_time.hpp"

namespace tolvek {

// A sensor's readings in one minute, packed: a day of 64 sensors stays near
// 1.5 MiB.
struct MinuteReading {
  static constexpr std::uint16_t kNoCo2 = std::numeric_limits<std::uint16_t>::max();

  std::int32_t minute = 0;                                      // UTC minutes since 1970
  std::int16_t offset_minutes = 0;                              // the local time's offset then
  std::uint16_t co2 = kNoCo2;                                   // ppm
  float temperature = std::numeric_limits<float>::quiet_NaN();  // degrees Celsius
  float humidity = std::numeric_limits<float>::quiet_NaN();     // percent

  std::int64_t utc_seconds() const { return std::int64_t{minute} * 60; }
  platform::LocalTime local_time() const { return {utc_seconds(), offset_minutes * 60}; }
  std::optional<double> co2_ppm() const {
    if (co2 == kNoCo2) return std::nullopt;
    return co2;
  }
};

// The values of a reading the chart draws; none where a sensor has none.
struct ChartValues {
  std::optional<double> co2, temperature, humidity;
};

// One reading per minute for the last 24 hours, per sensor. Bounded: the
// followed sensor and at most kMaxSensors - 1 others, each with a fixed
// room. Owned by the monitor thread; the page reads a copy of one series.
class DayHistory {
 public:
  static constexpr std::size_t kMaxSensors = 64;
  static constexpr std::int32_t kDayMinutes = 24 * 60;
  // Room for a day and an hour; when it is full the oldest hour goes at once,
  // so room is made seldom and a whole day is always kept.
  static constexpr std::size_t kDroppedAtOnce = 60;
  static constexpr std::size_t kRoom = kDayMinutes + kDroppedAtOnce;

  // The reading of `key` at `time`; false when the sensor already has one in
  // that minute (or a later one), or has no place. A sensor not held yet gets
  // a place while there is one; `followed` always gets one, in place of the
  // sensor seen least recently.
  bool add(std::string_view key, const platform::LocalTime& time, const ChartValues& values,
           bool followed);
  // Whether add() would take a reading of `key` at `time` now, so a caller
  // can skip working out the values of the many sensors it would refuse.
  bool takes(std::string_view key, const platform::LocalTime& time, bool followed) const;
  // Adds `newer`'s readings after this store's own, sensor by sensor; those
  // not later than a sensor's latest here are left out.
  void add_newer(const DayHistory& newer, std::string_view followed);
  // Forgets the sensors not seen since `oldest` (UTC seconds).
  void drop_unseen_since(std::int64_t oldest);
  void clear();

  // The readings of `key` of the last 24 hours before its latest, oldest
  // first; empty for a sensor not held.
  std::span<const MinuteReading> day(std::string_view key) const;
  std::size_t sensors() const { return sensors_.size(); }
  // The memory the store holds, in bytes.
  std::size_t bytes() const;

 private:
  struct Sensor {
    std::string key;
    std::size_t hash = 0;                 // of `key`, for positions_
    std::vector<MinuteReading> readings;  // never beyond kRoom
  };

  Sensor* find(std::string_view key);
  const Sensor* find(std::string_view key) const;
  Sensor* place_for(std::string_view key, bool followed);
  void reindex();

  std::vector<Sensor> sensors_;
  KeyPositions positions_;
};

// The store of the running program.
extern DayHistory day_history;

}  // namespace tolvek
