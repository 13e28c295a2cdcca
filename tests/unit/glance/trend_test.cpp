#include "glance/trend.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "glance/glance_text.hpp"

namespace tolvek {
namespace {

constexpr double kNow = 1'700'000'000.0;  // a monotonic clock far from 0
constexpr double kGrey = std::numeric_limits<double>::quiet_NaN();

// Readings every `step` seconds up to now, `ppm_per_minute` apart per minute.
std::vector<Reading> series(int count, double step, double ppm_per_minute, double start = 1000) {
  std::vector<Reading> out;
  for (int i = 0; i < count; ++i) {
    const double age = (count - 1 - i) * step;
    out.push_back({kNow - age, start - ppm_per_minute * age / 60});
  }
  return out;
}

TEST(TrendSlope, LeastSquaresOverTheWindow) {
  const TrendWindow window;
  // A straight line gives its own slope, also from a large clock value.
  EXPECT_NEAR(*trend_slope(series(16, 60, 7.5), kNow, window), 7.5, 1e-9);
  EXPECT_NEAR(*trend_slope(series(181, 5, -3), kNow, window), -3, 1e-9);

  // Outliers at the ends: the fit over all readings, not the two ends (which
  // would give 1 ppm/min).
  std::vector<Reading> noisy = series(11, 60, 4);
  noisy.front().co2 += 15;
  noisy.back().co2 -= 15;
  EXPECT_NEAR(*trend_slope(noisy, kNow, window), 4 - 150.0 / 110, 1e-9);

  // Older readings are outside the 15 minutes and don't count, grey or not.
  std::vector<Reading> with_old = {{kNow - 3600, 9000}, {kNow - 1000, kGrey}};
  for (const Reading& r : series(10, 60, 2)) with_old.push_back(r);
  EXPECT_NEAR(*trend_slope(with_old, kNow, window), 2, 1e-9);

  // The minute follows the clock's scale: 10 ppm in 60 s is 1 ppm in 6 s.
  EXPECT_NEAR(*trend_slope(series(11, 6, 10), kNow, {90, 30, 6}), 1, 1e-9);
}

TEST(TrendSlope, NoneWithoutEnoughReadingsOrAcrossGrey) {
  const TrendWindow window;
  struct Case {
    const char* name;
    std::vector<Reading> readings;
  };
  std::vector<Reading> grey_inside = series(12, 60, 5);
  grey_inside[6].co2 = kGrey;
  std::vector<Reading> grey_last = series(12, 60, 5);
  grey_last.push_back({kNow, kGrey});
  const Case cases[] = {
      {"nothing", {}},
      {"two readings ten minutes apart", series(2, 600, 5)},
      {"span just under five minutes", series(60, 299.0 / 59, 5)},
      {"three within the window, the rest too old",
       [] {
         auto r = series(20, 60, 5);
         return std::vector<Reading>(r.end() - 3, r.end());
       }()},
      {"grey inside the window", grey_inside},
      {"grey as the latest cycle", grey_last},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(trend_slope(c.readings, kNow, window)) << c.name;
  }
  // Three readings spanning exactly five minutes are enough.
  EXPECT_TRUE(trend_slope(series(3, 150, 5), kNow, window));
}

TEST(TrendArrow, ThresholdsBothWays) {
  const struct {
    double slope;
    const char* arrow;
  } cases[] = {
      {0, "\u2192"},      {1.99, "\u2192"}, {-1.99, "\u2192"}, {2, "\u2197"},
      {-2, "\u2198"},     {10, "\u2197"},   {-10, "\u2198"},   {10.01, "\u2191"},
      {-10.01, "\u2193"}, {500, "\u2191"},  {-500, "\u2193"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trend_arrow(c.slope, 2, 10), c.arrow) << c.slope;
  }
  // Other thresholds from the settings.
  EXPECT_EQ(trend_arrow(4, 5, 20), "\u2192");
  EXPECT_EQ(trend_arrow(-25, 5, 20), "\u2193");
}

TEST(GlanceText, LabelGuideAndTooltip) {
  EXPECT_EQ(label_text("1500", ""), "1500 ppm");
  EXPECT_EQ(label_text("1500", "\u2197"), "1500 ppm \u2197");
  EXPECT_EQ(label_text("-3", ""), "-3 ppm");
  EXPECT_EQ(label_guide(false), "8888 ppm");
  EXPECT_EQ(label_guide(true), "8888 ppm \u2197");
  EXPECT_EQ(glance_tooltip("line", ""), "line");
  EXPECT_EQ(glance_tooltip("line", "\u2193"), "line \u2193");
}

}  // namespace
}  // namespace tolvek
