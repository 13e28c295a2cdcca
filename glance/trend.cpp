/*
 * Fits a straight line through the recent CO2 readings and turns its slope into an arrow. Neither
 * function keeps state: the caller passes the clock, the window and the thresholds.
 */
#include "glance/trend.hpp"

#include <cmath>
#include <cstddef>

namespace tolvek {

std::optional<double> trend_slope(std::span<const Reading> readings, double now,
                                  const TrendWindow& window) {
  const double from = now - window.length;
  std::size_t first = 0;
  while (first < readings.size() && readings[first].time < from) ++first;
  // The readings come oldest first, so skipping from the front leaves exactly the window.
  const auto kept = readings.subspan(first);
  if (kept.size() < 3) return std::nullopt;
  if (kept.back().time - kept.front().time < window.min_span) return std::nullopt;

  // Times from the first reading: the monotonic clock's large values would
  // cost the sums their precision.
  const double t0 = kept.front().time;
  double sum_t = 0, sum_c = 0;
  for (const Reading& r : kept) {
    if (std::isnan(r.co2)) return std::nullopt;
    sum_t += r.time - t0;
    sum_c += r.co2;
  }
  const double n = static_cast<double>(kept.size());
  const double mean_t = sum_t / n, mean_c = sum_c / n;
  double tt = 0, tc = 0;
  for (const Reading& r : kept) {
    const double dt = r.time - t0 - mean_t;
    tt += dt * dt;
    tc += dt * (r.co2 - mean_c);
  }
  // Readings of 400, 410 and 420 ppm at 0, 150 and 300 s give 3000 / 45000 * 60 = 4 ppm per
  // minute. Were all times equal, tt would be 0 and the next check would return none.
  const double slope = tc / tt * window.minute;
  if (!std::isfinite(slope)) return std::nullopt;
  return slope;
}

std::string_view trend_arrow(double slope, double steady, double fast) {
  const double size = std::fabs(slope);
  if (size < steady) return "\u2192";
  if (size <= fast) return slope > 0 ? "\u2197" : "\u2198";
  return slope > 0 ? "\u2191" : "\u2193";
}

}  // namespace tolvek
