#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/day_history.hpp"
#include "history/svg_chart.hpp"
#include "platform/local_time.hpp"

namespace tolvek {

// A CO2 reading from the log for the 7-day view.
struct LoggedCo2 {
  std::int64_t utc_seconds = 0;
  double ppm = 0;
};

// What the history page shows.
struct HistoryInput {
  platform::LocalTime now;
  std::string key;                 // the followed sensor; empty when none
  std::string name;                // the name the user gave it; empty when none
  std::vector<MinuteReading> day;  // its last 24 hours, oldest first
  std::vector<LoggedCo2> week;     // its CO2 of the last 7 days from the log
  std::array<std::int64_t, 4> levels{700, 1000, 1400, 2000};  // upper limits of the bands
  bool log_on = false;
  // Without the log: when the program began keeping readings.
  std::optional<platform::LocalTime> memory_since;
};

struct HistoryPage {
  std::string html;
  std::vector<ChartLayout> charts;          // every chart's texts, as placed
  Plot co2_plot;                            // where the 24-hour CO2 chart draws
  std::array<std::string, 5> band_colours;  // the stripes, green to red
};

// The colours of the band stripes, green to red.
const std::array<std::string, 5>& band_stripe_colours();

// The self-contained page: inline SVG and CSS, no script, nothing fetched.
HistoryPage make_history_page(const HistoryInput& input);

}  // namespace tolvek
