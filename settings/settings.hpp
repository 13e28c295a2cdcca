#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "devicedata/whole_value.hpp"

namespace tolvek {

// The optional settings file beside the favourite file. Without it, or with
// every key at its default, the program behaves exactly as it always has.
inline constexpr const char* kSettingsFileName = "Tolvek_settings.ini";

// [Display]
enum class IconStyle { gauge, number };
enum class FollowedSensor { favourite, worst };

struct DisplaySettings {
  IconStyle icon = IconStyle::gauge;
  bool label = false;
  bool trend = false;
  double trend_steady = 2;  // ppm per minute; below it the level is steady
  double trend_fast = 10;   // ppm per minute; above it the level moves fast
  FollowedSensor sensor = FollowedSensor::favourite;

  bool operator==(const DisplaySettings&) const = default;
};

// Quiet hours in local time: from `start` (included) to `end` (excluded),
// minutes since midnight; may span midnight. Never equal.
struct QuietHours {
  int start = 0;
  int end = 0;

  bool operator==(const QuietHours&) const = default;
};

// Which alerts go out as critical, which desktops show in "do not disturb".
enum class UrgentAlerts { off, red };

// [Alerts]
struct AlertSettings {
  // Upper limits of green, greenyellow, yellow and orange in ppm, rising.
  std::array<std::int64_t, 4> levels{700, 1000, 1400, 2000};
  std::int64_t hysteresis = 0;  // ppm
  std::optional<QuietHours> quiet;
  bool snooze = false;
  bool recovery = false;
  std::int64_t recovery_level = 600;  // ppm
  std::int64_t repeat = 0;            // minutes; 0: never repeated
  UrgentAlerts urgent = UrgentAlerts::off;

  bool operator==(const AlertSettings&) const = default;
};

// [History]
struct HistorySettings {
  bool log = false;
  std::int64_t keep_days = 31;
  bool chart = false;

  bool operator==(const HistorySettings&) const = default;
};

struct Settings {
  DisplaySettings display;
  AlertSettings alerts;
  HistorySettings history;

  // True when the readings store is needed at all.
  bool keeps_history() const { return display.trend || history.log || history.chart; }

  bool operator==(const Settings&) const = default;
};

// The settings in force, replaced whole when the file changes; defaults until
// a file is read. Read by both threads.
extern WholeValue<Settings> settings;

// Where the settings file lives; set at start-up.
extern std::filesystem::path settingsPath;

}  // namespace tolvek
