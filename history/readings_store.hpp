#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "glance/trend.hpp"
#include "history/key_positions.hpp"

namespace tolvek {

// The CO2 readings of recent cycles, per sensor, kept in memory. Bounded: the
// followed sensor and at most kMaxSensors - 1 others, each with a fixed
// number of readings, so a scanner that reports ever new devices costs no
// more. Owned by the monitor thread.
class ReadingsStore {
 public:
  static constexpr std::size_t kMaxSensors = 64;
  // One reading per cycle: the trend's fifteen minutes hold at most 181 of
  // the 5-second cycles. When the room is full the oldest kDroppedAtOnce go
  // at once, so room is made seldom and the window always stays whole.
  static constexpr std::size_t kRecentReadings = 240;
  static constexpr std::size_t kDroppedAtOnce = 48;

  // A reading of `key`, which is seen now; NaN when its CO2 is not a number,
  // which breaks its series like a grey cycle. A sensor not held yet gets a place
  // while there is one; `followed` always gets one, in place of the sensor
  // seen least recently.
  void add(std::string_view key, double time, double co2, bool followed);
  // Whether add() would keep a reading of `key`, so a caller can skip
  // reading the values of the many sensors it would refuse.
  bool takes(std::string_view key, bool followed) const;
  // The sensor's series breaks at `time` (a cycle that ended grey for it).
  // Consecutive breaks are one, at the time of the latest.
  void mark_grey(std::string_view key, double time);
  void mark_grey_all(double time);
  // Forgets the sensors not seen since `oldest`.
  void drop_unseen_since(double oldest);
  void clear();

  // The readings of `key`, oldest first; empty for a sensor not held.
  std::span<const Reading> recent(std::string_view key) const;
  std::size_t sensors() const { return sensors_.size(); }
  // The memory the store holds, in bytes.
  std::size_t bytes() const;

 private:
  struct Sensor {
    std::string key;
    std::size_t hash = 0;  // of `key`, for positions_
    double last_seen = 0;
    std::vector<Reading> recent;  // never beyond kRecentReadings
  };

  Sensor* find(std::string_view key);
  std::size_t position(std::string_view key) const;
  Sensor* place_for(std::string_view key, bool followed);
  static void append(Sensor& sensor, Reading reading);
  void reindex();

  std::vector<Sensor> sensors_;
  KeyPositions positions_;
};

// The store of the running program.
extern ReadingsStore readings;

}  // namespace tolvek
