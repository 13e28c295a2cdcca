/*
 * Turns a HistoryInput into one HTML page: charts of the day's CO2, temperature and humidity, a
 * CO2 chart of the week once the log reaches back two days, and a table of hourly means.
 * make_history_page() works out the statistics and the day's span once and hands them to the chart
 * builders; each fills a ChartSpec and leaves the drawing to draw_chart(). The present time comes
 * from in.now, no clock is read here. Times are UTC seconds; local offsets come in for ticks,
 * texts and the table's hours.
 */
#include "history/history_page.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>

#include "platform/markup.hpp"

namespace tolvek {

namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
constexpr std::int64_t kWeek = 7 * kDay;
constexpr double kWidth = 960;
// In the order of band_index(), like the stripe colours and DayStats::seconds_in; the three are
// read with the same index.
constexpr const char* kBandNames[5] = {"green", "yellow-green", "yellow", "orange", "red"};

// Gives the last two digits with a leading zero: 7 becomes "07", and 123 would become "23".
std::string two(unsigned v) {
  return std::string{static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string clock_text(const platform::LocalTime& t) {
  const auto c = platform::civil_time(t);
  return two(c.hour) + ":" + two(c.minute);
}

std::string date_text(const platform::LocalTime& t) {
  const auto c = platform::civil_time(t);
  return std::to_string(c.year) + "-" + two(c.month) + "-" + two(c.day);
}

std::string duration_text(std::int64_t seconds) {
  // Rounded to the nearest minute before the split into hours, so 3590 s reads "1 h 00 min" and
  // not "60 min".
  const std::int64_t minutes = (seconds + 30) / 60;
  if (minutes < 60) return std::to_string(minutes) + " min";
  return std::to_string(minutes / 60) + " h " + two(static_cast<unsigned>(minutes % 60)) + " min";
}

// The local offset in force at `t`: that of the latest reading at or before
// it, else that of now.
std::int32_t offset_at(const HistoryInput& in, std::int64_t t) {
  // The loop stops at the first reading after `t`, which relies on in.day being oldest first.
  std::int32_t offset = in.now.utc_offset_seconds;
  for (const auto& r : in.day) {
    if (r.utc_seconds() > t) break;
    offset = r.offset_minutes * 60;
  }
  // Before the first reading, that reading's offset is the nearest one known; the offset of now
  // serves an empty day.
  if (!in.day.empty() && t < in.day.front().utc_seconds())
    offset = in.day.front().offset_minutes * 60;
  return offset;
}

// Ticks between t0 and t1 at every local multiple of `mark` seconds (a
// quarter hour, an hour, a day), those at multiples of `every` labelled by
// `label`.
template <typename Label>
std::vector<Tick> local_ticks(const HistoryInput& in, std::int64_t t0, std::int64_t t1,
                              std::int64_t mark, std::int64_t every, Label label) {
  std::vector<Tick> ticks;
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  // Every UTC offset is whole quarter hours, so quarter-hour steps find
  // every local boundary.
  for (std::int64_t t = t0 - t0 % 900; t <= t1; t += 900) {
    const std::int32_t off = offset_at(in, t);
    // At an offset of 5:30 (19800 s) the UTC time 1800 is local 21600, a full hour, though it is
    // half past in UTC. The offset is looked up for each step, so ticks stay on local hours across
    // a clock change.
    const std::int64_t local = t + off;
    if (local % mark != 0 || t < t0 || t == last) continue;
    last = t;
    Tick tick{t, {}};
    // A tick that isn't a multiple of `every` keeps an empty label and is a bare mark.
    if (local % every == 0) tick.label = label(platform::LocalTime{t, off});
    ticks.push_back(std::move(tick));
  }
  return ticks;
}

// Clock-time ticks from t0 to t1 with room for `labels` labels: a label
// every quarter hour up to every twelve hours.
std::vector<Tick> clock_ticks(const HistoryInput& in, std::int64_t t0, std::int64_t t1,
                              int labels) {
  std::int64_t every = 12 * kHour;
  // Takes the shortest step that fits. A whole day with room for 8 labels gets one every 3 hours
  // (86400 / 10800 = 8), with room for 4 one every 6 hours; a span of one hour gets quarter hours.
  for (std::int64_t e : {900, 1800, 3600, 7200, 10800, 21600}) {
    if ((t1 - t0) / e <= labels) {
      every = e;
      break;
    }
  }
  // Labels two hours apart or more have hourly marks between them, closer ones quarter-hour marks.
  // `mark` has to divide `every`, or some labelled times would get no tick.
  return local_ticks(in, t0, t1, every >= 2 * kHour ? kHour : 900, every,
                     [](const platform::LocalTime& t) { return clock_text(t); });
}

// The earliest time the page knows readings from: the sensor's own, or
// the moment the program began keeping them; none without readings.
std::optional<std::int64_t> first_known(const HistoryInput& in) {
  // memory_since doesn't count by itself: without any reading there is nothing to start from.
  if (in.day.empty() && in.week.empty()) return std::nullopt;
  std::int64_t first = in.now.utc_seconds;
  if (!in.day.empty()) first = std::min(first, in.day.front().utc_seconds());
  // All of the week's entries are looked at, since their order isn't relied on; for the day the
  // first one is enough.
  for (const auto& r : in.week) first = std::min(first, r.utc_seconds);
  if (in.memory_since) first = std::min(first, in.memory_since->utc_seconds);
  return first;
}

// Until a day of readings is there, the day's charts span from the first
// (at least an hour) rather than leave most of the day blank.
std::int64_t day_start(const HistoryInput& in) {
  const std::int64_t now = in.now.utc_seconds;
  const auto first = first_known(in);
  // A first reading 20 minutes ago gives a span of one hour, one of 3 hours ago gives 3 hours, and
  // a log reaching further back than a day gives the whole day.
  return first ? std::clamp(*first, now - kDay, now - kHour) : now - kDay;
}

// The 7-day chart waits for two days in the log.
bool shows_week(const HistoryInput& in) {
  // On an empty range min_element returns end(), which must not be read below.
  if (in.week.empty()) return false;
  const auto oldest = std::min_element(
      in.week.begin(), in.week.end(),
      [](const LoggedCo2& a, const LoggedCo2& b) { return a.utc_seconds < b.utc_seconds; });
  return in.now.utc_seconds - oldest->utc_seconds >= 2 * kDay;
}

// How the day's charts say what they span: over the whole day, or from
// the first reading on.
struct DaySpan {
  std::int64_t t0 = 0;
  std::string title;        // ", last 24 hours" or " since 14:05"
  std::string description;  // "over the last 24 hours" or "since the first reading"
};

DaySpan day_span(const HistoryInput& in) {
  DaySpan span;
  span.t0 = day_start(in);
  // day_start() never goes back beyond a day, so this holds exactly when the span was cut to, or
  // fell back to, the full 24 hours.
  const bool whole = in.now.utc_seconds - span.t0 >= kDay;
  span.title =
      whole ? ", last 24 hours" : " since " + clock_text({span.t0, offset_at(in, span.t0)});
  span.description = whole ? "over the last 24 hours" : "since the first reading";
  return span;
}

// The levels must rise, and each belongs to the band below it: with levels 800, 1000, 1400 and
// 2000, 1000 ppm is band 1 and 1001 ppm band 2. Above the last level it is band 4.
int band_index(double ppm, const std::array<std::int64_t, 4>& levels) {
  for (int i = 0; i < 4; ++i) {
    if (ppm <= static_cast<double>(levels[i])) return i;
  }
  return 4;
}

// Each stripe begins where the one before ends and the outer two are unbounded, so whatever range
// the axis takes is covered without a gap.
std::vector<Stripe> band_stripes(const std::array<std::int64_t, 4>& levels) {
  std::vector<Stripe> stripes;
  double from = -std::numeric_limits<double>::infinity();
  for (int i = 0; i < 5; ++i) {
    const double to =
        i < 4 ? static_cast<double>(levels[i]) : std::numeric_limits<double>::infinity();
    stripes.push_back({from, to, band_stripe_colours()[i]});
    from = to;
  }
  return stripes;
}

std::string band_range(int i, const std::array<std::int64_t, 4>& levels) {
  if (i == 0) return "up to " + std::to_string(levels[0]);
  if (i == 4) return "above " + std::to_string(levels[3]);
  return std::to_string(levels[i - 1]) + "-" + std::to_string(levels[i]);
}

struct DayStats {
  std::optional<double> current, min, max;
  std::array<std::int64_t, 5> seconds_in{};
};

// Readings without CO2 add nothing to the extremes or the times. `current` can be none while `min`
// and `max` are set: when the latest reading has no CO2 or is more than 600 s old.
DayStats day_stats(const HistoryInput& in) {
  DayStats s;
  const auto& d = in.day;
  for (std::size_t i = 0; i < d.size(); ++i) {
    const auto ppm = d[i].co2_ppm();
    if (!ppm) continue;
    // value_or makes the first value both the minimum and the maximum.
    s.min = std::min(s.min.value_or(*ppm), *ppm);
    s.max = std::max(s.max.value_or(*ppm), *ppm);
    // A reading stands for the time until the next, but not across a gap.
    const std::int64_t until = i + 1 < d.size() ? d[i + 1].utc_seconds() : d[i].utc_seconds() + 60;
    // The next reading ends the stretch even if it has no CO2 itself. After a pause of 20 minutes
    // the reading before it counts for 300 s, and the day's last reading counts for 60 s.
    s.seconds_in[band_index(*ppm, in.levels)] +=
        std::clamp<std::int64_t>(until - d[i].utc_seconds(), 0, 300);
  }
  // The current value only while it still describes the room.
  if (!d.empty() && in.now.utc_seconds - d.back().utc_seconds() <= 600)
    s.current = d.back().co2_ppm();
  return s;
}

// Points without a value stay in the list as NaN. If none has a value the list is emptied, which
// small_chart() takes as the sign that the sensor gave none.
std::vector<ChartPoint> series(const std::vector<MinuteReading>& day,
                               double (*pick)(const MinuteReading&)) {
  std::vector<ChartPoint> points;
  points.reserve(day.size());
  bool any = false;
  for (const auto& r : day) {
    const double v = pick(r);
    any = any || std::isfinite(v);
    points.push_back({r.utc_seconds(), v});
  }
  if (!any) points.clear();
  return points;
}

// Widens the values by `pad`, then rounds outward to multiples of `floor_to`: 612 to 988 ppm with
// a pad of 50 and steps of 100 gives 500 to 1100. `lowest` and `highest` cut the result.
std::pair<double, double> value_range(const std::vector<ChartPoint>& points, double pad,
                                      double floor_to, double lowest, double highest) {
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const auto& p : points) {
    if (!std::isfinite(p.v)) continue;
    lo = std::min(lo, p.v);
    hi = std::max(hi, p.v);
  }
  // Still infinite means that no point had a value; the outer bounds are then the range.
  if (!std::isfinite(lo)) return {lowest, highest};
  lo = std::max(lowest, std::floor((lo - pad) / floor_to) * floor_to);
  hi = std::min(highest, std::ceil((hi + pad) / floor_to) * floor_to);
  // Values wholly outside the bounds can leave the range empty or reversed; one step keeps its
  // height positive.
  if (hi <= lo) hi = lo + floor_to;
  return {lo, hi};
}

std::string hourly_table(const HistoryInput& in) {
  struct Sums {
    double co2 = 0, temp = 0, humi = 0;
    int n_co2 = 0, n_temp = 0, n_humi = 0;
    platform::LocalTime start;
  };
  // Keyed by UTC, so the local hour that repeats when clocks go back gets two rows instead of
  // being merged into one. The map's order puts the oldest hour first.
  std::map<std::int64_t, Sums> hours;  // by UTC second of the local hour's start
  for (const auto& r : in.day) {
    const std::int64_t off = r.offset_minutes * 60;
    const std::int64_t local = r.utc_seconds() + off;
    // At an offset of 19800 s the UTC time 5000 is local 24800, which is 3200 s into its hour, so
    // the hour starts at UTC 1800. The second modulo keeps the remainder positive for times below
    // zero.
    const std::int64_t hour_start = local - ((local % 3600) + 3600) % 3600 - off;
    auto& s = hours[hour_start];
    s.start = platform::LocalTime{hour_start, static_cast<std::int32_t>(off)};
    // Each quantity has its own count, as a reading may lack one value and have the others.
    if (auto ppm = r.co2_ppm()) s.co2 += *ppm, ++s.n_co2;
    if (std::isfinite(r.temperature)) s.temp += r.temperature, ++s.n_temp;
    if (std::isfinite(r.humidity)) s.humi += r.humidity, ++s.n_humi;
  }
  std::string html = "<table><caption>Hourly averages of the last 24 hours";
  if (!in.name.empty()) {
    html += " in " + platform::escape_markup(in.name) + " <small>" +
            platform::escape_markup(in.key) + "</small>";
  }
  html +=
      "</caption><thead><tr>"
      "<th scope=\"col\">Hour (local time)</th><th scope=\"col\">CO2 (ppm)</th>"
      "<th scope=\"col\">Temperature (&#176;C)</th><th scope=\"col\">Humidity (%)</th>"
      "</tr></thead><tbody>";
  // An hour without a value shows a dash; the test of `n` also prevents a division by zero.
  auto cell = [](double sum, int n, int decimals) {
    return "<td>" + (n ? fixed(sum / n, decimals) : std::string("&#8212;")) + "</td>";
  };
  for (const auto& [start, s] : hours) {
    html += "<tr><th scope=\"row\">" + date_text(s.start) + " " + clock_text(s.start) + "</th>" +
            cell(s.co2, s.n_co2, 0) + cell(s.temp, s.n_temp, 1) + cell(s.humi, s.n_humi, 1) +
            "</tr>";
  }
  if (hours.empty()) html += "<tr><td colspan=\"4\">No readings yet.</td></tr>";
  html += "</tbody></table>";
  return html;
}

// A chart from `t0` up to now.
ChartSpec spec_of(const HistoryInput& in, std::string id, double width, double height, double font,
                  std::int64_t t0) {
  ChartSpec spec;
  spec.id = std::move(id);
  spec.width = width;
  spec.height = height;
  spec.font = font;
  spec.t1 = in.now.utc_seconds;
  spec.t0 = t0;
  return spec;
}

// Builds the main chart. The current value and the extremes go through one formatter for both the
// header and the description, so a missing one reads "none" in both places.
Chart co2_day_chart(const HistoryInput& in, const DayStats& stats, const DaySpan& span) {
  ChartSpec spec = spec_of(in, "co2-day", kWidth, 430, 13, span.t0);
  // A named sensor is called by its name, with the key in small print.
  const std::string& who = in.name.empty() ? in.key : in.name;
  spec.title = "CO2" + (who.empty() ? "" : " of " + who) + span.title;
  if (!in.name.empty()) spec.title_note = in.key;
  auto ppm = [](const std::optional<double>& v) {
    return v ? fixed(*v, 0) + " ppm" : std::string("none");
  };
  spec.header.push_back("Now " + ppm(stats.current) + "   Minimum " + ppm(stats.min) +
                        "   Maximum " + ppm(stats.max));
  if (in.log_on) {
    // The size of the offset is printed as if it were a time of day: 19800 s reads "05:30". The
    // sign is put in front separately because a negative time would wrap to the day before.
    spec.header.push_back("From the readings log and memory; local time, UTC" +
                          std::string(in.now.utc_offset_seconds < 0 ? "-" : "+") +
                          clock_text({std::abs(in.now.utc_offset_seconds), 0}) + ".");
  } else {
    const auto since = in.memory_since.value_or(in.now);
    spec.header.push_back("The log is off: from memory since " + date_text(since) + " " +
                          clock_text(since) + ", when the program started.");
  }
  std::string desc = "Line chart of the CO2 level in ppm " + span.description + ", from " +
                     date_text({spec.t0, in.now.utc_offset_seconds}) + " " +
                     clock_text({spec.t0, in.now.utc_offset_seconds}) + " to " +
                     clock_text(in.now) + ". Current value " + ppm(stats.current) + ", minimum " +
                     ppm(stats.min) + ", maximum " + ppm(stats.max) + ". Time in each band:";
  // Legend and description take their range and time from the same two strings, so what is drawn
  // and what is read out agree.
  for (int i = 0; i < 5; ++i) {
    const std::string range = band_range(i, in.levels);
    const std::string spent = duration_text(stats.seconds_in[i]);
    spec.legend.push_back(
        {band_stripe_colours()[i], std::string(kBandNames[i]) + " " + range + ": " + spent});
    desc += std::string(i ? ";" : "") + " " + kBandNames[i] + " (" + range + " ppm) " + spent;
  }
  spec.description = desc + ".";
  spec.stripes = band_stripes(in.levels);
  spec.points = series(in.day, [](const MinuteReading& r) {
    return r.co2 == MinuteReading::kNoCo2 ? std::numeric_limits<double>::quiet_NaN()
                                          : static_cast<double>(r.co2);
  });
  // The axis reaches at least a tenth above the second level, rounded up to a hundred, and down to
  // 400 or lower. With a second level of 1200 that is 1320, so 1400: a room with low readings
  // still shows where the third band begins.
  const double top_level = static_cast<double>(in.levels[1]) * 1.1;
  auto [lo, hi] = value_range(spec.points, 50, 100, 0, 1e9);
  spec.v_lo = std::min(lo, 400.0);
  spec.v_hi = std::max(hi, std::ceil(top_level / 100) * 100);
  spec.ticks = clock_ticks(in, spec.t0, spec.t1, 8);
  spec.empty_text = in.key.empty() ? "No sensor selected" : "No readings yet";
  return draw_chart(spec);
}

// Draws temperature or humidity at half the page's width, so that two charts share a row. The
// labels are halved to match: 4 instead of the 8 of the CO2 chart.
Chart small_chart(const HistoryInput& in, const DaySpan& span, std::string id, std::string title,
                  std::string unit, std::vector<ChartPoint> points, double pad, double step,
                  double lowest, double highest, std::string colour) {
  ChartSpec spec = spec_of(in, std::move(id), kWidth / 2, 220, 12, span.t0);
  auto [lo, hi] = value_range(points, pad, step, lowest, highest);
  spec.v_lo = lo;
  spec.v_hi = hi;
  spec.title = title + " (" + unit + ")";
  spec.description = "Line chart of the " + title + " in " + unit + " " + span.description;
  if (points.empty()) {
    spec.description += ": the sensor gave none.";
  } else {
    // These are the bounds of the axis, already rounded outward by value_range(), rather than the
    // exact extremes.
    spec.description += ", between " + fixed(lo, 0) + " and " + fixed(hi, 0) + " " + unit + ".";
  }
  // Moved this late because value_range() and the test for empty points above still read the list.
  spec.points = std::move(points);
  spec.line_colour = std::move(colour);
  spec.ticks = clock_ticks(in, spec.t0, spec.t1, 4);
  spec.empty_text = "No readings";
  return draw_chart(spec);
}

Chart week_chart(const HistoryInput& in) {
  // Spans the full seven days however far the log reaches, unlike the day's charts, which begin at
  // the first reading.
  ChartSpec spec = spec_of(in, "co2-week", kWidth, 260, 12, in.now.utc_seconds - kWeek);
  spec.title = "CO2, last 7 days (hourly averages, ppm)";
  // Hourly means keep the path short whatever the log holds.
  std::map<std::int64_t, std::pair<double, int>> hours;
  for (const auto& r : in.week) {
    if (r.utc_seconds < spec.t0 || !std::isfinite(r.ppm)) continue;
    // Grouped by UTC hour, not local hour as in the table: 7265 goes to 7200. The mean needs no
    // local label, and the ticks handle the local days.
    auto& h = hours[r.utc_seconds - ((r.utc_seconds % 3600) + 3600) % 3600];
    h.first += r.ppm;
    ++h.second;
  }
  double lo = 1e300, hi = -1e300;
  for (const auto& [t, h] : hours) {
    const double mean = h.first / h.second;
    // Half an hour in, the middle of the hour the mean stands for.
    spec.points.push_back({t + 1800, mean});
    lo = std::min(lo, mean);
    hi = std::max(hi, mean);
  }
  auto [vlo, vhi] = value_range(spec.points, 50, 100, 0, 1e9);
  spec.v_lo = std::min(vlo, 400.0);
  spec.v_hi = std::max(vhi, std::ceil(static_cast<double>(in.levels[1]) * 1.1 / 100) * 100);
  // Points here lie an hour or more apart, so a limit under 3600 would be exceeded between each
  // pair of neighbours.
  spec.max_gap = 3 * 3600;
  spec.stripes = band_stripes(in.levels);
  spec.description =
      "Line chart of the hourly average CO2 level in ppm over the last 7 days, "
      "from the readings log; lowest hour " +
      fixed(lo, 0) + " ppm, highest hour " + fixed(hi, 0) + " ppm.";
  // One labelled tick at each local midnight. substr(5) drops a four-digit year and its dash,
  // leaving month and day.
  spec.ticks = local_ticks(in, spec.t0, spec.t1, kDay, kDay,
                           [](const platform::LocalTime& t) { return date_text(t).substr(5); });
  return draw_chart(spec);
}

// Inlined in the page's head, since the page's policy lets no style sheet be fetched. The 960px of
// .row has to match kWidth, which the two half-width charts fill together.
constexpr const char* kStyle =
    "body{margin:0;background:#fff;color:#1b1b1b;font-family:'DejaVu Sans Mono',Menlo,Consolas,"
    "monospace}svg{display:block}svg text{font-family:'DejaVu Sans Mono',Menlo,Consolas,"
    "monospace;fill:#1b1b1b}svg text.title{font-weight:bold}svg "
    "text.note{fill:#555}.row{display:flex;width:960px}"
    "table{border-collapse:collapse;margin:16px 10px;font-size:13px}caption{text-align:left;"
    "font-weight:bold;padding-bottom:6px}th,td{border:1px solid #bbb;padding:2px 8px;"
    "text-align:right}th[scope=row]{text-align:left;font-weight:normal}";

}  // namespace

// The one source of the colours for stripes, legend and page.band_colours, lowest band first. The
// array is built at the first call and lives until the program ends, so the reference stays valid.
const std::array<std::string, 5>& band_stripe_colours() {
  static const std::array<std::string, 5> colours{"#c8ecc0", "#e4f3b0", "#fbefa6", "#fbd3a3",
                                                  "#f6b5b5"};
  return colours;
}

HistoryPage make_history_page(const HistoryInput& in) {
  HistoryPage page;
  page.band_colours = band_stripe_colours();
  const DayStats stats = day_stats(in);
  const DaySpan span = day_span(in);
  std::vector<Chart> charts;
  charts.push_back(co2_day_chart(in, stats, span));
  // Taken before the next push_back, while back() is still the CO2 chart.
  page.co2_plot = charts.back().plot;
  // Readings from 21.3 to 22.1 get an axis from 20 to 23: half a degree of room on each side, then
  // rounded outward to whole degrees.
  charts.push_back(small_chart(
      in, span, "temperature-day", "Temperature", "°C",
      series(in.day, [](const MinuteReading& r) { return static_cast<double>(r.temperature); }),
      0.5, 1, -100, 200, "#b04a2f"));
  // Readings from 41 to 47 % get an axis from 35 to 50. Near the top, 99 % would round up to 105
  // and is cut to 100.
  charts.push_back(small_chart(
      in, span, "humidity-day", "Relative humidity", "%",
      series(in.day, [](const MinuteReading& r) { return static_cast<double>(r.humidity); }), 2, 5,
      0, 100, "#2f62b0"));
  // Kept for the assembly below: charts[3] exists just when this is true.
  const bool week = shows_week(in);
  if (week) charts.push_back(week_chart(in));

  // Put together as plain text and escaped as a whole when it goes into the title element.
  std::string title = "Tolvek Tray history";
  if (!in.name.empty()) {
    title += ": " + in.name + " (" + in.key + ")";
  } else if (!in.key.empty()) {
    title += ": " + in.key;
  }
  // The policy needs 'unsafe-inline' for the page's own style element and style attribute, which
  // default-src 'none' would otherwise block.
  page.html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      // Nothing may be fetched or run: the page is a file of readings.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\"><title>" +
      platform::escape_markup(title) + "</title><style>" + kStyle + "</style></head><body><main>";
  // The charts are picked by their place in the vector, so the order of the push_back calls above
  // must not change: CO2, temperature, humidity, then the week.
  page.html += charts[0].svg;
  page.html += "<div class=\"row\">" + charts[1].svg + charts[2].svg + "</div>";
  if (week) page.html += charts[3].svg;
  page.html += hourly_table(in);
  page.html += "<p style=\"margin:0 10px 16px\">Made " + date_text(in.now) + " " +
               clock_text(in.now) + ".</p></main></body></html>\n";
  // The layouts go out in the same order as the charts on the page. They are moved last, when
  // nothing reads the charts any more.
  for (auto& c : charts) page.charts.push_back(std::move(c.layout));
  return page;
}

}  // namespace tolvek
