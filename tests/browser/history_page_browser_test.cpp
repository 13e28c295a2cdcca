/*
 * Draws history pages made from invented readings in a real headless Chromium and checks the
 * screenshot's pixels against the geometry and band colours that the page reports. Each test fills
 * a HistoryInput, passes the HTML from make_history_page to screenshot(), then turns minutes and
 * ppm into pixel positions with the page's own Plot. A failed browser run or decode gives a
 * picture of width 0, so each test asserts the width before it probes a pixel. Files are named
 * after the picture, so two tests must not share a name.
 */
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "history/history_page.hpp"

namespace tolvek {
namespace {

constexpr std::int64_t kNow = 1797339900;  // 2026-12-15T13:05:00Z
constexpr int kWidth = 960;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  Rgb at(double x, double y) const {
    const int ix = static_cast<int>(std::lround(x)), iy = static_cast<int>(std::lround(y));
    // Outside the picture each channel is -1, which dark() rejects, so a probe that misses the
    // picture cannot pass for the line.
    if (ix < 0 || iy < 0 || ix >= width || iy >= height) return {-1, -1, -1};
    // Rows follow each other without padding, four bytes a pixel: at width 960, x = 10 and y = 2
    // start at (2 * 960 + 10) * 4 = 7720.
    const std::size_t i = (static_cast<std::size_t>(iy) * width + ix) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

Picture read_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // spng reads from `bytes` without copying it, so the string is declared first and outlives the
  // context.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(0), spng_ctx_free);
  Picture p;
  if (spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()) != 0) return p;
  spng_ihdr ihdr{};
  if (spng_get_ihdr(ctx.get(), &ihdr) != 0) return p;
  std::size_t size = 0;
  if (spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size) != 0) return p;
  p.rgba.resize(size);
  if (spng_decode_image(ctx.get(), p.rgba.data(), size, SPNG_FMT_RGBA8, 0) != 0) return p;
  // The size is set only once decoding has worked: every early return leaves it at 0, and at()
  // then never indexes the buffer.
  p.width = static_cast<int>(ihdr.width);
  p.height = static_cast<int>(ihdr.height);
  return p;
}

// Takes a '#' and six hex digits: "#ff8000" becomes 0xff8000 and splits into 255, 128 and 0.
Rgb hex(const std::string& colour) {
  const auto v = std::stoul(colour.substr(1), nullptr, 16);
  return {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255),
          static_cast<int>(v & 255)};
}

bool near(Rgb a, Rgb b, int tolerance = 6) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

// All three channels must be low, so a stripe with even one strong channel does not count as the
// line.
bool dark(Rgb c) {
  return c.r >= 0 && c.r < 90 && c.g < 90 && c.b < 90;
}

// The line is 2.5 pixels wide: dark somewhere within two pixels of `y`.
bool line_at(const Picture& p, double x, double y) {
  for (double dy = -2; dy <= 2; ++dy) {
    if (dark(p.at(x, y + dy))) return true;
  }
  return false;
}

std::string chromium() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"}) {
    const std::filesystem::path candidate = std::filesystem::path(dir) / "chromium";
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return {};
}

// Renders `html` in a fresh headless Chromium and reads its screenshot.
Picture screenshot(const std::string& html, const std::string& name, int height) {
  const auto dir = std::filesystem::path(TOLVEK_SCREENSHOT_DIR) / ("run-" + name);
  // What an earlier run left goes first, the old picture below included: if the browser fails,
  // read_png finds no file instead of a stale success.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "profile");
  const auto page = dir / "history.html";
  // The temporary stream closes at the end of this statement, so the page is written out before
  // the browser starts.
  std::ofstream(page, std::ios::binary) << html;
  const auto shot = std::filesystem::path(TOLVEK_SCREENSHOT_DIR) / (name + ".png");
  std::filesystem::remove(shot);
  const std::string browser = chromium();
  if (browser.empty()) {
    ADD_FAILURE() << "no chromium in /usr/bin (scripts/install-deps.sh installs it)";
    return {};
  }
  // Every network feature off: the page must draw with nothing fetched.
  const std::string command =
      "timeout 120 " + browser +
      " --headless --no-sandbox --disable-gpu --disable-quic --no-first-run"
      " --disable-background-networking --disable-component-update --disable-sync"
      " --hide-scrollbars --force-device-scale-factor=1 --user-data-dir=" +
      (dir / "profile").string() + " --window-size=" + std::to_string(kWidth) + "," +
      std::to_string(height) + " --screenshot=" + shot.string() + " file://" + page.string() +
      " >" + (dir / "chromium.log").string() + " 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << command;
  return read_png(shot);
}

// A day of readings a minute apart, up to now; `values(m)` for minute m.
template <typename Values>
HistoryInput day_of(Values values) {
  HistoryInput in;
  in.now = {kNow, 3600};
  in.key = "C4:7C:8D:6A:1B:2E";
  in.log_on = true;
  DayHistory h;
  // Minute 0 lies 1439 minutes before kNow and minute 1439 at kNow itself.
  for (int m = 0; m < 1440; ++m) h.add("k", {kNow - (1439 - m) * 60, 3600}, values(m), true);
  const auto d = h.day("k");
  // The readings are copied because `h` ends with this function.
  in.day.assign(d.begin(), d.end());
  return in;
}

// Three plateaus of eight hours: green, yellow, red.
HistoryInput plateaus() {
  return day_of([](int m) {
    return ChartValues{m < 480 ? 500.0 : m < 960 ? 1200.0 : 2200.0, 21, 45};
  });
}

TEST(HistoryPageInBrowser, StripesHaveTheBandColoursAndTheLineCrossesThemWhereTheDataSays) {
  const HistoryInput in = plateaus();
  const HistoryPage page = make_history_page(in);
  const Picture shot = screenshot(page.html, "plateaus", 800);
  ASSERT_EQ(shot.width, kWidth);
  const Plot& plot = page.co2_plot;
  const std::int64_t start = in.day.front().utc_seconds();
  auto x_at_minute = [&](int m) { return plot.x(start + m * 60); };

  // Each stripe in its colour, away from the line: in the middle of its
  // band, at a time when the line is in another band.
  struct Probe {
    int band;
    double ppm;
    int minute;
  };
  // The line is at 500 ppm at minute 240 and at 2200 at minute 1200, so each point is probed while
  // the line is far away: 600 ppm, for example, at minute 1200.
  for (const Probe& p : {Probe{0, 600, 1200}, Probe{1, 850, 240}, Probe{2, 1200, 1200},
                         Probe{3, 1700, 240}, Probe{4, 2100, 240}}) {
    ASSERT_LT(p.ppm, plot.v_hi);
    const Rgb got = shot.at(x_at_minute(p.minute), plot.y(p.ppm));
    EXPECT_TRUE(near(got, hex(page.band_colours[p.band])))
        << "band " << p.band << " at " << p.ppm << " ppm: " << got.r << "," << got.g << "," << got.b
        << " instead of " << page.band_colours[p.band];
  }
  // The line on each plateau, not elsewhere at that time.
  EXPECT_TRUE(line_at(shot, x_at_minute(240), plot.y(500)));
  EXPECT_TRUE(line_at(shot, x_at_minute(720), plot.y(1200)));
  EXPECT_TRUE(line_at(shot, x_at_minute(1200), plot.y(2200)));
  EXPECT_FALSE(line_at(shot, x_at_minute(240), plot.y(1200)));
  EXPECT_FALSE(line_at(shot, x_at_minute(720), plot.y(500)));
  // The rises cross the yellow-green and orange stripes at their minutes.
  EXPECT_TRUE(dark(shot.at(x_at_minute(480) - 0.5, plot.y(850))) ||
              dark(shot.at(x_at_minute(480) + 0.5, plot.y(850))));
  // Minute 959 reads 1200 and minute 960 reads 2200, so the line passes their midpoint, 1700,
  // between the two. A minute is less than a pixel wide here, hence the try on either side.
  EXPECT_TRUE(dark(shot.at(x_at_minute(960) - 0.5, plot.y(1700))) ||
              dark(shot.at(x_at_minute(960) + 0.5, plot.y(1700))));
  // The counter-check: at minute 600 the line lies at 1200, so 850 shows bare stripe.
  EXPECT_FALSE(dark(shot.at(x_at_minute(600), plot.y(850))));
}

// A named sensor's first hour and a half: the line runs across the whole
// chart instead of its last few pixels.
TEST(HistoryPageInBrowser, TheFirstHoursSpanTheWholeChart) {
  HistoryInput in;
  in.now = {kNow, 3600};
  in.key = "C4:7C:8D:6A:1B:2E";
  in.name = "Bedroom";
  in.log_on = true;
  DayHistory h;
  for (int m = 0; m < 90; ++m) {
    h.add("k", {kNow - (89 - m) * 60, 3600}, {500.0 + m * 10, 21, 45}, true);
  }
  const auto d = h.day("k");
  in.day.assign(d.begin(), d.end());
  const HistoryPage page = make_history_page(in);
  const Picture shot = screenshot(page.html, "first-hours", 800);
  ASSERT_EQ(shot.width, kWidth);
  const Plot& plot = page.co2_plot;
  // The first and last readings, 0 and 89, are left out so that no probe falls on an end of the
  // line.
  for (int m : {1, 30, 60, 88}) {
    const auto& r = in.day[static_cast<std::size_t>(m)];
    EXPECT_TRUE(line_at(shot, plot.x(r.utc_seconds()), plot.y(*r.co2_ppm()))) << "minute " << m;
  }
  // On a fixed 24-hour axis the second reading would sit about 94% of the way across; here it must
  // be within 20 pixels of the left edge.
  EXPECT_LT(plot.x(in.day[1].utc_seconds()), plot.left + 20);
}

// A day as a room has it, for the README's picture: the night low, rising
// through the morning, aired at noon, a long afternoon.
TEST(HistoryPageInBrowser, ATypicalDayIsDrawn) {
  HistoryInput in = day_of([](int m) {
    const int local_minute = (14 * 60 + 6 + m) % 1440;  // the day starts at 14:06
    const double hour = local_minute / 60.0;
    double co2 = 480;
    // The pieces meet at their ends: 480 + 4 * 280 = 1600 at noon, 600 at 12:30, 1700 at 18:00 and
    // back to 600 at 23:00, where it drops to 480.
    if (hour >= 8 && hour < 12) co2 = 480 + (hour - 8) * 280;
    if (hour >= 12 && hour < 12.5) co2 = 1600 - (hour - 12) * 2000;
    if (hour >= 12.5 && hour < 18) co2 = 600 + (hour - 12.5) * 200;
    if (hour >= 18 && hour < 23) co2 = 1700 - (hour - 18) * 220;
    co2 += 25 * std::sin(m / 7.0);
    const double temperature =
        20.5 + 1.5 * std::sin((hour - 9) / 24 * 2 * M_PI) + (hour >= 12 && hour < 12.5 ? -1.2 : 0);
    return ChartValues{co2, temperature, 42 + co2 / 200};
  });
  // Counts down so that the list is oldest first: 168 gives hour 181 - 168 = 13, and 1 gives 180 %
  // 24 = 12.
  for (int hr = 24 * 7; hr > 0; --hr) {
    const double hour = (13 + 24 * 7 - hr) % 24;
    in.week.push_back(
        {kNow - hr * 3600, hour >= 8 && hour < 23
                               ? 700 + 500 * std::sin((hour - 8) / 15 * M_PI) + hr % 5 * 30
                               : 470});
  }
  const HistoryPage page = make_history_page(in);
  const Picture shot = screenshot(page.html, "history-page", 1000);
  ASSERT_EQ(shot.width, kWidth);
  // Probes one pixel before the last reading, since the line ends there.
  EXPECT_TRUE(line_at(shot, page.co2_plot.x(in.day.back().utc_seconds()) - 1,
                      page.co2_plot.y(*in.day.back().co2_ppm())));
}

}  // namespace
}  // namespace tolvek
