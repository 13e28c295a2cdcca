// Any text as the settings file: every problem must be one printable line
// (UTF-8 where the text is) naming a line of the text, or line 0 for the
// whole file, and every value read must lie within its bounds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text_encoding.hpp"
#include "settings/broker_values.hpp"
#include "settings/settings_file.hpp"

namespace {

using namespace tolvek;

// Each line ends at "\r\n", "\n" or a lone "\r"; the last one needs no end.
std::size_t count_lines(std::string_view text) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "\r" counts only when no "\n" follows, so a "\r\n" pair is counted once, at its "\n".
    // "a\r\nb" gives 1 here and 1 more for the unended "b" below.
    if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
      ++lines;
    }
  }
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') ++lines;
  return lines;
}

bool printable_line(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    // Where plain char is signed, bytes from 0x80 up would be negative and fall under 0x20. The
    // cast lets the bytes of UTF-8 letters pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// A topic or path from a [Sensor KEY] section: bounded printable UTF-8.
bool bounded_text(const std::string& text) {
  return text.size() <= kMaxBrokerTopicBytes && platform::is_utf8(text) && printable_line(text);
}

// Without the wildcards, which would widen a subscription.
bool readable_topic(const std::string& text) {
  return bounded_text(text) && text.find_first_of("+#") == std::string::npos;
}

bool within(std::int64_t value, std::int64_t min, std::int64_t max) {
  return value >= min && value <= max;
}

bool within_bounds(const Settings& s) {
  const DisplaySettings& d = s.display;
  // Both enums are compared with each value allowed, so a number outside them fails. The trend
  // limits must be finite and strictly rising from above 0; an equal pair is refused.
  const bool display = (d.icon == IconStyle::gauge || d.icon == IconStyle::number) &&
                       (d.sensor == FollowedSensor::favourite ||
                        d.sensor == FollowedSensor::worst || d.sensor == FollowedSensor::each) &&
                       std::isfinite(d.trend_steady) && std::isfinite(d.trend_fast) &&
                       d.trend_steady > 0 && d.trend_steady < d.trend_fast &&
                       d.trend_fast <= kMaxTrend;

  const AlertSettings& a = s.alerts;
  // Only the two ends are held to the range. The strict rise checked in the loop then bounds every
  // level between them and rules out duplicates.
  bool levels = a.levels[0] >= 1 && a.levels.back() <= kMaxPpm;
  for (std::size_t i = 1; i < a.levels.size(); ++i)
    levels = levels && a.levels[i - 1] < a.levels[i];
  // Times run from 0 to 1439. The start may be later than the end, so 1320 to 420 passes, but
  // equal times do not.
  const bool quiet =
      !a.quiet || (within(a.quiet->start, 0, 24 * 60 - 1) && within(a.quiet->end, 0, 24 * 60 - 1) &&
                   a.quiet->start != a.quiet->end);
  const bool alerts = levels && quiet && within(a.hysteresis, 0, kMaxPpm) &&
                      within(a.recovery_level, 1, kMaxPpm) &&
                      within(a.repeat, 0, kMaxRepeatMinutes);

  bool sensors = s.sensors.size() <= kMaxSensorSections;
  for (const SensorSection& sensor : s.sensors) {
    // These may be filled in only where from_broker() holds; in other sections even a well-formed
    // value fails. The section's own mqtt topic is left out here and has its text checked in the
    // next loop.
    const std::string* broker_only[] = {&sensor.mqtt_co2_path, &sensor.mqtt_temperature_topic,
                                        &sensor.mqtt_humidity_topic, &sensor.mqtt_pressure_topic,
                                        &sensor.mqtt_battery_topic};
    for (const std::string* value : broker_only) {
      if (!sensor.from_broker() && !value->empty()) sensors = false;
    }
    for (const std::string* topic :
         {&sensor.mqtt, &sensor.mqtt_temperature_topic, &sensor.mqtt_humidity_topic,
          &sensor.mqtt_pressure_topic, &sensor.mqtt_battery_topic}) {
      if (!topic->empty() && !readable_topic(*topic)) sensors = false;
    }
    const std::string& path = sensor.mqtt_co2_path;
    // The test for empty has to come first, since front() and back() need at least one character.
    // Refusing "." at either end and ".." inside leaves no empty piece between dots: "a.b" passes,
    // ".a", "a." and "a..b" do not.
    if (!path.empty() && (!bounded_text(path) || path.front() == '.' || path.back() == '.' ||
                          path.find("..") != std::string::npos)) {
      sensors = false;
    }
  }

  return display && alerts && sensors && within(s.history.keep_days, 1, kMaxKeepDays) &&
         within(s.mqtt.max_age, kShortestMaxAge, kLongestMaxAge);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SettingsRead read = read_settings_text(text);
  const std::size_t lines = count_lines(text);
  const bool utf8 = platform::is_utf8(text);
  for (const SettingsProblem& problem : read.problems) {
    if (problem.line > lines || !printable_line(problem.text)) std::abort();
    if (utf8 && !platform::is_utf8(problem.text)) std::abort();
  }
  // Checked whether or not problems were reported: a refused value must still leave settings that
  // are within their bounds.
  if (!within_bounds(read.settings)) std::abort();
  return 0;
}
