#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devicedata/whole_value.hpp"

namespace tolvek {

// The optional settings file beside the favourite file. Without it, or with
// every key at its default, the program behaves exactly as it always has.
inline constexpr const char* kSettingsFileName = "Tolvek_settings.ini";

// Bounds of the numbers a settings file may give. They keep every figure far
// from overflow wherever it is used: a million ppm is the whole of the air.
inline constexpr std::int64_t kMaxPpm = 1'000'000;
inline constexpr std::int64_t kMaxRepeatMinutes = 525'600;  // a year
inline constexpr std::int64_t kMaxKeepDays = 36'500;        // a hundred years
inline constexpr double kMaxTrend = 1'000'000;              // ppm per minute
// max_age: shorter than two monitor cycles would drop readings between
// them; a day is as old as a reading of the air can usefully be.
inline constexpr std::int64_t kShortestMaxAge = 10;     // seconds
inline constexpr std::int64_t kLongestMaxAge = 86'400;  // seconds

// [Display]
enum class IconStyle { gauge, number };
// each: an icon of its own for every [Sensor KEY] section with own_icon on.
enum class FollowedSensor { favourite, worst, each };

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

// [Sensor KEY]: what the user calls one sensor. KEY is the device key
// exactly as written after "Sensor ".
struct SensorSection {
  std::string key;
  std::string name;  // at most 40 characters, trimmed; empty: no name
  bool own_icon = true;
  // mqtt = TOPIC: the sensor's readings come from the broker, not from the
  // data file. Empty: a sensor of the data file.
  std::string mqtt = {};
  std::string mqtt_co2_path = {};  // dotted path into a JSON payload; empty: by its shape
  // Topics of the other fields, for publishers that send one number per topic.
  std::string mqtt_temperature_topic = {};
  std::string mqtt_humidity_topic = {};
  std::string mqtt_pressure_topic = {};
  std::string mqtt_battery_topic = {};

  bool from_broker() const { return !mqtt.empty(); }
  bool operator==(const SensorSection&) const = default;
};

// At most this many [Sensor KEY] sections are read; the rest are ignored.
inline constexpr std::size_t kMaxSensorSections = 64;

// Whether the build's MQTT library can encrypt (the Windows build's can't).
#ifndef TOLVEK_MQTT_TLS
#define TOLVEK_MQTT_TLS 1
#endif
inline constexpr bool kMqttTls = TOLVEK_MQTT_TLS != 0;

// [MQTT]: which sensors go to the broker.
enum class PublishedSensors { named, all };

struct MqttSettings {
  std::string host;  // empty: nothing is published
  int port = 0;      // 0: 1883, or 8883 with TLS
  std::string username;
  std::string password_file;  // as written: absolute, "~/..." or relative to the home directory
  bool tls = false;
  std::string ca_file;  // as password_file; empty: the system's CA certificates
  std::string topic = "tolvek";
  bool discovery = true;
  std::string discovery_prefix = "homeassistant";
  PublishedSensors sensors = PublishedSensors::named;
  // Every CO2 sensor announced through Home Assistant discovery becomes one
  // of ours.
  bool read_discovery = false;
  // Off: only read from the broker; what this computer published is cleared.
  bool publish = true;
  // A reading from the broker older than this is no reading.
  std::int64_t max_age = 660;  // seconds

  bool enabled() const { return !host.empty(); }
  int port_in_use() const { return port != 0 ? port : tls ? 8883 : 1883; }
  bool operator==(const MqttSettings&) const = default;
};

struct Settings {
  DisplaySettings display;
  AlertSettings alerts;
  HistorySettings history;
  MqttSettings mqtt;
  std::vector<SensorSection> sensors;  // in the order of the file

  // True when the readings store is needed at all.
  bool keeps_history() const { return display.trend || history.log || history.chart; }

  bool operator==(const Settings&) const = default;
};

// The name the user gave the sensor of `key` (compared exactly); empty when
// it has none.
std::string_view sensor_name(const Settings& settings, std::string_view key);

// The settings in force, replaced whole when the file changes; defaults until
// a file is read. Read by both threads.
extern WholeValue<Settings> settings;

// Where the settings file lives; set at start-up.
extern std::filesystem::path settingsPath;

}  // namespace tolvek
