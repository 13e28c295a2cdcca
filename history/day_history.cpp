/*
 * Keeps one packed reading a minute for a bounded number of sensors, each series sorted by minute.
 * add() refuses a minute not later than the series' last; this order is what lets the trimming and
 * day() use binary searches, and lets the last element tell when a sensor was last seen. Lookups
 * by find() go through positions_, which holds places in sensors_, so a change to that vector has
 * to be followed by a reindex().
 */
#include "history/day_history.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace tolvek {

DayHistory day_history;

namespace {

// Rounds down before 1970 too: -1 s gives (-1 - 59) / 60 = -1, where plain division would give
// minute 0. The clamp keeps the narrowing within 32 bits.
std::int32_t minute_of(std::int64_t utc_seconds) {
  const std::int64_t m = utc_seconds >= 0 ? utc_seconds / 60 : (utc_seconds - 59) / 60;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      m, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The top is 65534 because 65535 is kNoCo2: a huge value must not turn into "none".
std::uint16_t packed_co2(const std::optional<double>& co2) {
  if (!co2 || !std::isfinite(*co2)) return MinuteReading::kNoCo2;
  return static_cast<std::uint16_t>(std::clamp(std::round(*co2), 0.0, 65534.0));
}

// The bound of 1e30 lies well inside float's range, so the cast can't overflow; anything beyond it
// counts as no value.
float packed_real(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value) || std::fabs(*value) > 1e30)
    return std::numeric_limits<float>::quiet_NaN();
  return static_cast<float>(*value);
}

std::optional<double> unpacked(float value) {
  if (std::isnan(value)) return std::nullopt;
  return value;
}

// An empty series counts as seen at the lowest minute, so it is the first to be replaced or
// dropped.
std::int32_t latest_minute(const std::vector<MinuteReading>& readings) {
  return readings.empty() ? std::numeric_limits<std::int32_t>::min() : readings.back().minute;
}

}  // namespace

const DayHistory::Sensor* DayHistory::find(std::string_view key) const {
  // The keys themselves are compared, since two different keys can share a hash.
  const std::size_t at = positions_.find(KeyPositions::hash_of(key),
                                         [&](std::size_t i) { return sensors_[i].key == key; });
  return at == KeyPositions::npos ? nullptr : &sensors_[at];
}

void DayHistory::reindex() {
  positions_.build(sensors_.size(), [this](std::size_t i) { return sensors_[i].hash; });
}

DayHistory::Sensor* DayHistory::find(std::string_view key) {
  return const_cast<Sensor*>(std::as_const(*this).find(key));
}

// The pointer holds until sensors_ next changes. It is null just when the store is full and the
// newcomer isn't followed.
DayHistory::Sensor* DayHistory::place_for(std::string_view key, bool followed) {
  if (Sensor* held = find(key)) return held;
  if (sensors_.size() >= kMaxSensors) {
    // A full store takes in no newcomer but the followed sensor, so a busy
    // neighbourhood can't churn the series already held.
    if (!followed) return nullptr;
    // Among equally stale sensors min_element takes the first, the one placed earliest.
    auto stalest =
        std::min_element(sensors_.begin(), sensors_.end(), [](const Sensor& a, const Sensor& b) {
          return latest_minute(a.readings) < latest_minute(b.readings);
        });
    sensors_.erase(stalest);
  }
  if (sensors_.capacity() < kMaxSensors) sensors_.reserve(kMaxSensors);
  Sensor& sensor = sensors_.emplace_back();
  sensor.key = key;
  sensor.hash = KeyPositions::hash_of(key);
  reindex();
  return &sensor;
}

bool DayHistory::takes(std::string_view key, const platform::LocalTime& time, bool followed) const {
  if (const Sensor* held = find(key)) {
    return latest_minute(held->readings) < minute_of(time.utc_seconds);
  }
  return followed || sensors_.size() < kMaxSensors;
}

bool DayHistory::add(std::string_view key, const platform::LocalTime& time,
                     const ChartValues& values, bool followed) {
  const std::int32_t minute = minute_of(time.utc_seconds);
  // The first reading of a minute stands; a second one is refused, not averaged in.
  if (const Sensor* held = find(key); held && latest_minute(held->readings) >= minute) return false;
  Sensor* sensor = place_for(key, followed);
  if (!sensor) return false;
  auto& readings = sensor->readings;
  // Older than a day before this reading: out of the window.
  const auto first_kept =
      std::partition_point(readings.begin(), readings.end(), [&](const MinuteReading& r) {
        // At minute 2000 those up to 560 go and 561 onward stay, which makes 1440 minutes with the
        // new one. The subtraction is in 64 bits as a minute clamped to the lowest value would
        // overflow 32.
        return std::int64_t{r.minute} <= std::int64_t{minute} - kDayMinutes;
      });
  readings.erase(readings.begin(), first_kept);
  if (readings.size() >= kRoom) readings.erase(readings.begin(), readings.begin() + kDroppedAtOnce);
  // Room grows as readings come, never past kRoom: most sensors of a store
  // have far less than a day.
  if (readings.size() == readings.capacity()) {
    // Grows 16, 32 and so on to 1024, then to kRoom (1500) instead of 2048.
    readings.reserve(std::min(kRoom, std::max<std::size_t>(readings.capacity() * 2, 16)));
  }
  MinuteReading reading;
  reading.minute = minute;
  reading.offset_minutes = static_cast<std::int16_t>(time.utc_offset_seconds / 60);
  reading.co2 = packed_co2(values.co2);
  reading.temperature = packed_real(values.temperature);
  reading.humidity = packed_real(values.humidity);
  readings.push_back(reading);
  return true;
}

void DayHistory::add_newer(const DayHistory& newer, std::string_view followed) {
  for (const auto& sensor : newer.sensors_) {
    // Oldest first, as add() would refuse the earlier readings once a later one is in.
    for (const auto& r : sensor.readings) {
      add(sensor.key, r.local_time(), {r.co2_ppm(), unpacked(r.temperature), unpacked(r.humidity)},
          sensor.key == followed);
    }
  }
}

// Compares whole minutes, so a sensor seen in the same minute as `oldest` stays.
void DayHistory::drop_unseen_since(std::int64_t oldest) {
  const std::int32_t minute = minute_of(oldest);
  if (std::erase_if(sensors_, [minute](const Sensor& s) {
        return latest_minute(s.readings) < minute;
      }) != 0) {
    reindex();
  }
}

void DayHistory::clear() {
  // Released, not just emptied: without an option that needs them the
  // readings cost nothing.
  std::vector<Sensor>().swap(sensors_);
  positions_ = KeyPositions{};
}

// The window ends at the sensor's own latest reading, not at the present time. The span points
// into the store and must not be used after the series changes.
std::span<const MinuteReading> DayHistory::day(std::string_view key) const {
  for (const auto& sensor : sensors_) {
    if (sensor.key != key) continue;
    const auto& r = sensor.readings;
    if (r.empty()) return {};
    const std::int64_t latest = r.back().minute;
    const auto first = std::partition_point(r.begin(), r.end(), [&](const MinuteReading& m) {
      return m.minute <= latest - kDayMinutes;
    });
    return {first, r.end()};
  }
  return {};
}

std::size_t DayHistory::bytes() const {
  std::size_t total = sensors_.capacity() * sizeof(Sensor);
  for (const auto& sensor : sensors_) {
    total += sensor.readings.capacity() * sizeof(MinuteReading);
    if (sensor.key.capacity() > 15) total += sensor.key.capacity() + 1;
  }
  return total;
}

}  // namespace tolvek
