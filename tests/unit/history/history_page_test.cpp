/*
 * Builds the history of one sensor in memory, turns it into a page with make_history_page and
 * checks both parts of the result: the HTML text and the boxes of the charts' texts. Minute
 * readings pass through a real DayHistory on the way, so the input has the shape that class gives
 * out. The layout test runs over the prepared inputs and an empty one; the other tests take a
 * prepared input or a small one of their own and look for exact strings, counts or time spans.
 * Moments are fixed UTC seconds with an offset and no clock is read, so the expected local times
 * can be written out.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "history/history_page.hpp"

namespace tolvek {
namespace {

// With an offset of 3600 the local clock reads 14:05; times such as 12:36 or 11:05 in the expected
// texts are counted back from there.
constexpr std::int64_t kNow = 1797339900;  // 2026-12-15T13:05:00Z

// A reading per minute for the `minutes` before now, CO2 from `co2(i)`.
template <typename Co2>
std::vector<MinuteReading> day_of(std::int64_t now, int minutes, std::int32_t offset, Co2 co2,
                                  bool dorvit = false) {
  // Readings are added oldest first and co2 gets the index from the oldest: with 90 minutes,
  // co2(0) is the value of 89 minutes ago and co2(89) that of now.
  DayHistory h;
  for (int i = minutes - 1; i >= 0; --i) {
    ChartValues v{co2(minutes - 1 - i), std::nullopt, std::nullopt};
    // Temperature runs from 20.0 to 24.9 and humidity from 40 to 69. With dorvit set both stay
    // empty, which gives a sensor that measures CO2 alone.
    if (!dorvit) v.temperature = 20 + i % 50 / 10.0, v.humidity = 40 + i % 30;
    h.add("k", {now - i * 60, offset}, v, true);
  }
  // The range is copied into a vector of its own, because h is gone once this returns.
  const auto d = h.day("k");
  return {d.begin(), d.end()};
}

// The comparisons are strict, so boxes that just touch do not overlap: one from x 0 with width 10
// and one starting at x 10 pass.
bool overlap(const TextBox& a, const TextBox& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

struct PageCase {
  const char* name;
  HistoryInput input;
};

// A complete day at +01:00, CO2 climbing from 450 to 2244 ppm every 300 minutes, with a week of
// hourly averages from the log. Tests that need another state copy it and change single fields.
HistoryInput full_day() {
  HistoryInput in;
  in.now = {kNow, 3600};
  in.key = "C4:7C:8D:6A:1B:2E";
  in.day = day_of(kNow, 1440, 3600, [](int i) { return 450.0 + (i % 300) * 6; });
  in.log_on = true;
  // 168 points an hour apart, pushed newest first, with values from 500 to 1420.
  for (int h = 0; h < 7 * 24; ++h) in.week.push_back({kNow - h * 3600, 500.0 + h % 24 * 40});
  return in;
}

// A day of readings that holds a clock change. It ends at 14:00 local time, and 24 hours earlier
// the local clock showed 15:00, so the local hours cannot be had from one offset.
HistoryInput across_dst() {
  // 2026-10-25 01:00Z: +02:00 becomes +01:00.
  HistoryInput in;
  const std::int64_t change = 1792890000;
  in.now = {change + 12 * 3600, 3600};
  in.key = "k";
  DayHistory h;
  // 86340 seconds are 1439 minutes, which with both ends makes 1440 readings. Each carries the
  // offset in force at its own moment.
  for (std::int64_t t = in.now.utc_seconds - 86340; t <= in.now.utc_seconds; t += 60)
    h.add("k", {t, t < change ? 7200 : 3600}, {800, 21, 45}, true);
  const auto d = h.day("k");
  in.day.assign(d.begin(), d.end());
  return in;
}

// Extremes for layout and escaping: a long key of wide letters ending in markup characters, an
// offset of -09:30, and CO2 that jumps between 0 and 99999 each minute. The highest level, 100000,
// lies just above the largest reading.
HistoryInput odd() {
  HistoryInput in;
  in.now = {kNow, -(9 * 3600 + 1800)};
  in.key = std::string(80, 'W') + "<&\"'>";
  in.day = day_of(
      kNow, 200, in.now.utc_offset_seconds, [](int i) { return i % 2 ? 99999.0 : 0.0; }, true);
  in.levels = {1, 2, 3, 100000};
  return in;
}

// The first hour and a half of a named sensor whose name and key are as
// long as they come.
HistoryInput first_hours_named() {
  HistoryInput in;
  in.now = {kNow, 3600};
  in.key = std::string(60, 'K');
  in.name = std::string(40, 'N');
  in.day = day_of(kNow, 90, 3600, [](int i) { return 500.0 + i * 10; });
  in.log_on = true;
  // The log reaches back only as far as the readings, 89 minutes, so it is on but far too short
  // for a week's chart.
  for (const auto& r : in.day) in.week.push_back({r.utc_seconds(), 600});
  return in;
}

class PageLayout : public ::testing::TestWithParam<PageCase> {};

// Checks the boxes that the layout reports, not drawn pixels. The least numbers of charts and
// texts are asserted first, since the loops below would pass on an empty page without checking
// anything.
TEST_P(PageLayout, NoTwoTextsOverlapAndAllStayInTheirChart) {
  const HistoryPage page = make_history_page(GetParam().input);
  ASSERT_GE(page.charts.size(), 3u);
  for (const auto& chart : page.charts) {
    ASSERT_GT(chart.texts.size(), 5u) << chart.id;
    for (std::size_t i = 0; i < chart.texts.size(); ++i) {
      const auto& a = chart.texts[i];
      EXPECT_GE(a.x, 0) << chart.id << ": " << a.text;
      EXPECT_GE(a.y, 0) << chart.id << ": " << a.text;
      EXPECT_LE(a.x + a.width, chart.width) << chart.id << ": " << a.text;
      EXPECT_LE(a.y + a.height, chart.height) << chart.id << ": " << a.text;
      // Starting at i + 1 compares each pair once and no box with itself.
      for (std::size_t j = i + 1; j < chart.texts.size(); ++j) {
        EXPECT_FALSE(overlap(a, chart.texts[j]))
            << chart.id << ": \"" << a.text << "\" and \"" << chart.texts[j].text << "\"";
      }
    }
  }
}

// The names become part of the test names, where GoogleTest wants letters and digits without
// spaces, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, PageLayout,
                         ::testing::Values(PageCase{"Empty", HistoryInput{}},
                                           PageCase{"FullDayAndWeek", full_day()},
                                           PageCase{"AcrossDaylightSaving", across_dst()},
                                           PageCase{"OddKeyDorvitAndExtremes", odd()},
                                           PageCase{"FirstHoursNamed", first_hours_named()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The search goes on one character after each hit, so overlapping hits would count too. The
// strings counted here cannot overlap themselves.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

TEST(HistoryPage, SelfContainedAndAccessible) {
  const HistoryPage page = make_history_page(full_day());
  const std::string& html = page.html;
  // Each of these would make a browser load or run something, and the page has to show without any
  // other file.
  for (const char* banned : {"<script", "src=", "href=", "url(", "@import", "<link", "<img"})
    EXPECT_EQ(html.find(banned), std::string::npos) << banned;
  EXPECT_EQ(page.charts.size(), 4u) << "the week from the log is shown";
  // A title and a description for each of the four charts. The page's own title has no id and is
  // not counted.
  EXPECT_EQ(count(html, "<title id="), 4u);
  EXPECT_EQ(count(html, "<desc id="), 4u);
  // The readings run from 14:06 yesterday to 14:05 today, which touches the hours 14 to 23 and
  // then 0 to 14: 10 + 15 = 25 rows.
  EXPECT_EQ(count(html, "<tr><th scope=\"row\">"), 25u) << "a day ending past the hour spans 25";
  EXPECT_NE(html.find("From the readings log"), std::string::npos);
}

TEST(HistoryPage, WithoutTheLogItSaysSoAndHasNoWeek) {
  HistoryInput in = full_day();
  in.log_on = false;
  in.week.clear();
  // Three hours before 14:05 local time is the 11:05 expected in the text; the page has to apply
  // the offset.
  in.memory_since = platform::LocalTime{kNow - 3 * 3600, 3600};
  const HistoryPage page = make_history_page(in);
  EXPECT_EQ(page.charts.size(), 3u);
  EXPECT_NE(page.html.find("The log is off: from memory since 2026-12-15 11:05"),
            std::string::npos);
}

TEST(HistoryPage, TheKeyIsEscaped) {
  const HistoryPage page = make_history_page(odd());
  // No markup of the page itself puts an ampersand straight after an opening bracket, so a hit
  // could come only from the raw key.
  EXPECT_EQ(page.html.find("<&"), std::string::npos);
  EXPECT_NE(page.html.find("&lt;&amp;&quot;&apos;&gt;"), std::string::npos);
}

// The name takes the key's place in title, chart and caption, and the key follows in brackets or
// small print. The HTML must hold the name escaped, while the chart's text boxes keep it as it was
// given.
TEST(HistoryPage, ANamedSensorIsCalledByItsNameWithTheKeyBeside) {
  HistoryInput in = full_day();
  in.name = "Kids' room <1>";
  const HistoryPage page = make_history_page(in);
  for (const char* text :
       {"<title>Tolvek Tray history: Kids&apos; room &lt;1&gt; (C4:7C:8D:6A:1B:2E)</title>",
        ">CO2 of Kids&apos; room &lt;1&gt;, last 24 hours (C4:7C:8D:6A:1B:2E)</title>",
        "<caption>Hourly averages of the last 24 hours in Kids&apos; room &lt;1&gt; "
        "<small>C4:7C:8D:6A:1B:2E</small></caption>"}) {
    EXPECT_NE(page.html.find(text), std::string::npos) << text;
  }
  // On the chart the key is smaller than the title, on its line.
  const auto& texts = page.charts[0].texts;
  // The title's box comes first and the key's second; the checks below go by that order.
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "CO2 of Kids' room <1>, last 24 hours");
  EXPECT_EQ(texts[1].text, "C4:7C:8D:6A:1B:2E");
  EXPECT_LT(texts[1].height, texts[0].height);
  EXPECT_GT(texts[1].x, texts[0].x + texts[0].width);

  // Without a name: the key, as always, and no small print.
  in.name.clear();
  const HistoryPage plain = make_history_page(in);
  EXPECT_NE(plain.html.find("<title>Tolvek Tray history: C4:7C:8D:6A:1B:2E</title>"),
            std::string::npos);
  EXPECT_NE(plain.html.find("<caption>Hourly averages of the last 24 hours</caption>"),
            std::string::npos);
  EXPECT_EQ(plain.html.find("<small>"), std::string::npos);
  EXPECT_EQ(plain.charts[0].texts[0].text, "CO2 of C4:7C:8D:6A:1B:2E, last 24 hours");
}

// Until a day of readings is there the day's charts start at the first one,
// an hour back at least; the week waits for two days in the log.
TEST(HistoryPage, TheFirstHoursFillTheCharts) {
  const struct {
    const char* name;
    int minutes;            // readings up to now, one a minute
    std::int64_t log_from;  // seconds before now of the log's first line; 0: no log
    std::int64_t since;     // seconds before now that keeping began; 0: not set
    std::int64_t span;      // the day charts' span
    const char* title;
    bool week;
  } cases[] = {
      {"90 minutes", 90, 0, 0, 89 * 60, "CO2 of k since 12:36", false},
      {"10 minutes: an hour", 10, 0, 0, 3600, "CO2 of k since 13:05", false},
      {"kept since before the sensor came", 90, 0, 5 * 3600, 5 * 3600, "CO2 of k since 09:05",
       false},
      {"kept for more than a day", 90, 0, 30 * 3600, 24 * 3600, "CO2 of k, last 24 hours", false},
      {"a log of a day and a half", 1440, 36 * 3600, 0, 24 * 3600, "CO2 of k, last 24 hours",
       false},
      {"a log of two days", 1440, 48 * 3600, 0, 24 * 3600, "CO2 of k, last 24 hours", true},
      {"no readings", 0, 0, 0, 24 * 3600, "CO2 of k, last 24 hours", false},
  };
  // A start is the local time at t0. With 90 readings the first is 89 minutes old, so 14:05
  // becomes 12:36; with 10 it is 9 minutes old and the span is widened to an hour, 13:05. Keeping
  // since five hours ago moves the start to 09:05, and 30 hours are cut to 24.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HistoryInput in;
    in.now = {kNow, 3600};
    in.key = "k";
    // For 0 minutes the day stays empty, and the charts are then expected to span the full 24
    // hours.
    if (c.minutes > 0) in.day = day_of(kNow, c.minutes, 3600, [](int) { return 800.0; });
    if (c.log_from > 0) {
      in.log_on = true;
      // Hourly points from the log's first moment up to now, both included: 48 hours give 49
      // points, the shortest log here that brings the week's chart.
      for (std::int64_t t = kNow - c.log_from; t <= kNow; t += 3600) in.week.push_back({t, 800});
    }
    if (c.since > 0) in.memory_since = platform::LocalTime{kNow - c.since, 3600};
    const HistoryPage page = make_history_page(in);
    EXPECT_EQ(page.co2_plot.t1 - page.co2_plot.t0, c.span);
    EXPECT_EQ(page.charts[0].texts.at(0).text, c.title);
    EXPECT_EQ(page.charts.size(), c.week ? 4u : 3u);
    // The small charts span the same time, and every chart has labelled ticks.
    const auto labelled = [](const ChartLayout& chart) {
      // A tick label is five characters with a colon in the middle, such as 13:00. The title may
      // end in a time as well but is longer, so it is not counted.
      return std::count_if(chart.texts.begin(), chart.texts.end(),
                           [](const TextBox& b) { return b.text.size() == 5 && b.text[2] == ':'; });
    };
    for (std::size_t i = 0; i < 3; ++i) EXPECT_GE(labelled(page.charts[i]), 2) << page.charts[i].id;
  }
}

TEST(HistoryPage, StatsAndTimeInEachBand) {
  HistoryInput in;
  in.now = {kNow, 0};
  in.key = "k";
  // One reading stands for one minute: 600 at 600 ppm make 10 h, the next 839 at 1200 ppm make 13
  // h 59 min, and the last at 2500 ppm makes 1 min, together 1440. A band without readings is
  // still listed, with 0 min.
  in.day = day_of(kNow, 1440, 0, [](int i) {
    return i < 600 ? 600.0 : i < 1439 ? 1200.0 : 2500.0;
  });
  const HistoryPage page = make_history_page(in);
  for (const char* text :
       {"Now 2500 ppm   Minimum 600 ppm   Maximum 2500 ppm", "green up to 700: 10 h 00 min",
        "yellow-green 700-1000: 0 min", "yellow 1000-1400: 13 h 59 min", "red above 2000: 1 min"}) {
    EXPECT_NE(page.html.find(text), std::string::npos) << text;
  }
}

TEST(HistoryPage, HourlyTicksFollowTheLocalClock) {
  const HistoryPage page = make_history_page(across_dst());
  // Labels every three local hours: the day after the change ends at 14:00
  // local time, so 12:00 is labelled at the UTC moment 11:00.
  const auto& texts = page.charts[0].texts;
  auto has = [&](const char* label) {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const TextBox& b) { return b.text == label; });
  };
  EXPECT_TRUE(has("12:00"));
  EXPECT_TRUE(has("03:00"));
  // Ticks set at every third hour of UTC would put one at 12:00Z, which is 13:00 here, so this
  // label must be missing.
  EXPECT_FALSE(has("13:00"));

  // A zone 5:45 ahead of UTC has its whole hours at quarter hours of UTC.
  HistoryInput in;
  // Local 12:00 is 06:15Z here. Ticks placed on whole UTC hours would fall at 45 minutes past the
  // local hour, and the label would not appear.
  in.now = {kNow, 5 * 3600 + 45 * 60};
  in.key = "k";
  in.day = day_of(kNow, 1440, in.now.utc_offset_seconds, [](int) { return 800.0; });
  const HistoryPage shifted = make_history_page(in);
  const auto& nepal = shifted.charts[0].texts;
  EXPECT_TRUE(
      std::any_of(nepal.begin(), nepal.end(), [](const TextBox& b) { return b.text == "12:00"; }));
}

}  // namespace
}  // namespace tolvek
