#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "devicedata/sensor_numbers.hpp"
#include "devicedata/sensor_string.hpp"
#include "platform/local_time.hpp"

namespace tolvek {

// The first line of the readings log.
inline constexpr std::string_view kLogHeader =
    "time,key,co2,temperature,humidity,pressure,battery,rssi\n";

// The measured values of a log line, in the order of the header.
struct LogField {
  enum : std::size_t { co2, temperature, humidity, pressure, battery, rssi, count };
};

// The measured values of one log line; none: a Dorvit's empty field.
using LogValues = std::array<std::optional<double>, LogField::count>;

// One line of the readings log: a sensor's summary values at a moment.
struct LogLine {
  platform::LocalTime time;
  std::string key;
  LogValues values;
};

// The values of a sensor's summary as the summary line shows them; a
// Dorvit's unmeasured fields empty.
LogValues log_values_of(const SensorSummary& summary);
// The same values from the numbers straight, without the texts: what each
// cycle logs and publishes for many sensors.
LogValues log_values_of(const SensorNumbers& numbers);

// The line of a sensor's summary at `time`.
LogLine log_line_of(const platform::LocalTime& time, std::string key, const SensorSummary& summary);
LogLine log_line_of(const platform::LocalTime& time, std::string key, const SensorNumbers& numbers);

// "2026-12-15T14:05:07+01:00": local time to the second with its offset.
std::string iso_local_time(const platform::LocalTime& time);
// The moment of such a text; std::nullopt for anything else.
std::optional<platform::LocalTime> parse_iso_local_time(std::string_view text);

// The longest line the log holds, LF included; a longer one is damaged.
inline constexpr std::size_t kMaxLogLine = 64 * 1024;

// The line as the log holds it: always one line, ending in LF. A key that
// starts like a spreadsheet formula (=, +, -, @) or with an apostrophe gets
// an apostrophe before it. The key is quoted only when it holds a comma, a
// quote or a control character or is empty; inside the quotes a quote is
// doubled and a backslash and control characters are escaped (\\, \n, \r,
// \t, \xHH).
std::string csv_line(const LogLine& line);
// The same line added to `out`, for a time already made with
// iso_local_time(): lines of one moment share it, and a long log is written
// without a string per line.
void append_csv_line(std::string& out, std::string_view iso_time, std::string_view key,
                     const LogValues& values);
// A line of the log without its LF (a CR before it is allowed); std::nullopt
// when it is damaged. Gives back exactly the key csv_line was given.
std::optional<LogLine> parse_csv_line(std::string_view text);

}  // namespace tolvek
