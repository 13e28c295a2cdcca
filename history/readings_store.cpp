#include "history/readings_store.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace tolvek {

ReadingsStore readings;

namespace {

constexpr double kGrey = std::numeric_limits<double>::quiet_NaN();

}  // namespace

std::size_t ReadingsStore::position(std::string_view key) const {
  return positions_.find(KeyPositions::hash_of(key),
                         [&](std::size_t i) { return sensors_[i].key == key; });
}

ReadingsStore::Sensor* ReadingsStore::find(std::string_view key) {
  const std::size_t at = position(key);
  return at == KeyPositions::npos ? nullptr : &sensors_[at];
}

bool ReadingsStore::takes(std::string_view key, bool followed) const {
  return followed || sensors_.size() < kMaxSensors || position(key) != KeyPositions::npos;
}

void ReadingsStore::reindex() {
  positions_.build(sensors_.size(), [this](std::size_t i) { return sensors_[i].hash; });
}

ReadingsStore::Sensor* ReadingsStore::place_for(std::string_view key, bool followed) {
  if (Sensor* held = find(key)) return held;
  if (sensors_.size() >= kMaxSensors) {
    // A full store takes in no newcomer but the followed sensor, so a busy
    // neighbourhood can't churn the series of the sensors already held.
    if (!followed) return nullptr;
    auto stalest = std::min_element(
        sensors_.begin(), sensors_.end(),
        [](const Sensor& a, const Sensor& b) { return a.last_seen < b.last_seen; });
    sensors_.erase(stalest);
  }
  if (sensors_.capacity() < kMaxSensors) sensors_.reserve(kMaxSensors);
  Sensor& sensor = sensors_.emplace_back();
  sensor.key = key;
  sensor.hash = KeyPositions::hash_of(key);
  reindex();
  return &sensor;
}

void ReadingsStore::append(Sensor& sensor, Reading reading) {
  auto& recent = sensor.recent;
  if (std::isnan(reading.co2) && !recent.empty() && std::isnan(recent.back().co2)) {
    // A grey stretch is one break, ending at its latest cycle.
    recent.back().time = reading.time;
    return;
  }
  if (recent.size() == kRecentReadings) {
    recent.erase(recent.begin(), recent.begin() + kDroppedAtOnce);
  }
  // Room grows as readings come, never past kRecentReadings: most sensors of
  // a store are seen for a few cycles only.
  if (recent.size() == recent.capacity()) {
    recent.reserve(std::min(kRecentReadings, std::max<std::size_t>(recent.capacity() * 2, 16)));
  }
  recent.push_back(reading);
}

void ReadingsStore::add(std::string_view key, double time, double co2, bool followed) {
  Sensor* sensor = place_for(key, followed);
  if (!sensor) return;
  sensor->last_seen = time;
  append(*sensor, {time, co2});
}

void ReadingsStore::mark_grey(std::string_view key, double time) {
  if (Sensor* sensor = find(key)) append(*sensor, {time, kGrey});
}

void ReadingsStore::mark_grey_all(double time) {
  for (auto& sensor : sensors_) mark_grey(sensor.key, time);
}

void ReadingsStore::drop_unseen_since(double oldest) {
  if (std::erase_if(sensors_, [oldest](const Sensor& s) { return s.last_seen < oldest; }) != 0) {
    reindex();
  }
}

void ReadingsStore::clear() {
  // Released, not just emptied: without an option that needs them the
  // readings cost nothing.
  std::vector<Sensor>().swap(sensors_);
  positions_ = KeyPositions{};
}

std::span<const Reading> ReadingsStore::recent(std::string_view key) const {
  for (const auto& sensor : sensors_) {
    if (sensor.key == key) return sensor.recent;
  }
  return {};
}

std::size_t ReadingsStore::bytes() const {
  std::size_t total = sensors_.capacity() * sizeof(Sensor);
  for (const auto& sensor : sensors_) {
    total += sensor.recent.capacity() * sizeof(Reading);
    if (sensor.key.capacity() > 15) total += sensor.key.capacity() + 1;
  }
  return total;
}

}  // namespace tolvek
