#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tolvek {

// One CO2 reading on the monitor's monotonic clock. A NaN value marks a cycle
// that ended grey: the series is broken there.
struct Reading {
  double time;
  double co2;
};

// The stretch of a series the trend is taken over, in monotonic seconds.
struct TrendWindow {
  double length = 15 * 60;   // readings older than this are ignored
  double min_span = 5 * 60;  // first to last reading, at least
  double minute = 60;        // seconds per minute of the slope
};

// The least-squares slope in ppm per minute of the readings (oldest first)
// taken within `window.length` before `now`. None with fewer than three
// readings there, a span shorter than `window.min_span`, or a grey mark among
// them.
std::optional<double> trend_slope(std::span<const Reading> readings, double now,
                                  const TrendWindow& window);

// → while the slope's size is under `steady`, ↗ or ↘ up to `fast` included,
// ↑ or ↓ above.
std::string_view trend_arrow(double slope, double steady, double fast);

// The widest arrow, for the label's width guide.
inline constexpr std::string_view kGuideArrow = "\u2197";

}  // namespace tolvek
