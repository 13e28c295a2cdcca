/*
 * Checks the number drawn in the tray icon from three sides: the text chosen for a ppm value, the
 * boxes its glyphs are laid out in, and the pixels finally rendered. Layout is tested alone over
 * about ten thousand texts, since it is cheap; rendering is tested on a handful of texts in each
 * size and colour band, using the layout's own boxes to judge where digit pixels may fall. The
 * last test compares finished pictures, encoded as PNG, with files stored in the source tree.
 */
#include "glance/number_icon.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

#include "tests/unit/glance/png_file.hpp"

namespace tolvek::glance {
namespace {

// Windows' small icon at each DPI, the item's pixmap sizes, XEmbed trays of
// odd sizes, and below 15 px, where two rows are drawn.
constexpr int kSizes[] = {11, 12, 14, 15, 16, 20, 22, 24, 25, 32, 40, 48, 64, 96, 128};
// An unknown name gets the grey colours, as the colour test below shows, so a misspelt entry here
// would quietly test grey again.
constexpr const char* kBands[] = {"grey", "green", "greenyellow", "yellow", "orange", "red"};

// Thousands are cut, not rounded: 12,999 gives "12k", not "13k". Negative values become "0" and
// anything from 100,000 up becomes "99k+", so no text is longer than the four glyphs the layout
// has room for.
TEST(NumberIconText, CutsAndAbbreviatesAsTheTooltipWouldRead) {
  const struct {
    std::int64_t ppm;
    const char* text;
  } cases[] = {
      {std::numeric_limits<std::int64_t>::min(), "0"},
      {-1, "0"},
      {0, "0"},
      {950, "950"},
      {9999, "9999"},
      {10'000, "10k"},
      {12'999, "12k"},
      {99'999, "99k"},
      {100'000, "99k+"},
      {std::numeric_limits<std::int64_t>::max(), "99k+"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_icon_text(c.ppm), c.text) << c.ppm;
}

// Pixels are stored row by row, four bytes each with alpha last: in a 16 px wide image, x=2, y=1
// is byte (16+2)*4+3 = 75. Neither this nor is_colour checks bounds, so callers must stay within
// the image.
std::uint8_t alpha_at(const platform::RgbaImage& image, int x, int y) {
  return image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4 + 3];
}

// The alpha must be 255 as well, so a half-transparent pixel of the right colour doesn't match.
bool is_colour(const platform::RgbaImage& image, int x, int y, Rgb colour) {
  const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return p[0] == colour.r && p[1] == colour.g && p[2] == colour.b && p[3] == 255;
}

// The comparisons are strict, so boxes that merely touch are not apart. A box at x=0 of width 3
// ends before column 3: a neighbour at x=3 fails (3 < 3), one at x=4 leaves an empty column and
// passes. A gap in either direction is enough, which covers icons with two rows.
bool apart(const GlyphBox& a, const GlyphBox& b) {
  return a.x + a.width < b.x || b.x + b.width < a.x || a.y + a.height < b.y || b.y + b.height < a.y;
}

// Every text the icon can show: the layout depends on the text only, so the
// values from 0 to past 100,000 are checked at every size.
TEST(NumberIconLayout, EveryValueFitsAtEverySizeWithGlyphsApart) {
  // The set folds equal texts together: the thousand values from 12,000 to 12,999 add just "12k",
  // which keeps the loops below short.
  std::set<std::string> texts{"--"};
  for (std::int64_t ppm = 0; ppm <= 100'001; ++ppm) texts.insert(number_icon_text(ppm));
  for (const int size : kSizes) {
    SCOPED_TRACE(size);
    for (const std::string& text : texts) {
      const auto boxes = glyph_layout(text, size);
      bool fits = boxes.size() == text.size();
      for (std::size_t i = 0; fits && i < boxes.size(); ++i) {
        const GlyphBox& b = boxes[i];
        fits = b.x >= 0 && b.y >= 0 && b.x + b.width <= size && b.y + b.height <= size;
        // Comparing with the earlier boxes alone covers each pair once.
        for (std::size_t j = 0; fits && j < i; ++j) fits = apart(boxes[j], b);
      }
      // One assertion per text: millions of them would take seconds.
      if (!fits) ADD_FAILURE() << "\"" << text << "\" does not fit";
    }
  }
}

// At 16 px, four glyphs of width 3 and three gaps take 4*3+3 = 15 pixels; width 4 would need 19.
TEST(NumberIconLayout, GlyphWidthsPerSize) {
  const struct {
    int size, width;
  } cases[] = {{16, 3}, {20, 4}, {24, 4}, {32, 6}, {40, 7}, {48, 9}, {64, 12}};
  for (const auto& c : cases) {
    const auto boxes = glyph_layout("8888", c.size);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].width, c.width) << c.size;
    // Four glyphs and three 1 px gaps, centred.
    EXPECT_EQ(boxes[3].x + boxes[3].width - boxes[0].x, 4 * c.width + 3) << c.size;
  }
}

// Having no room is not an error: the layout comes back empty, and a size of zero or less gives an
// image without pixels.
TEST(NumberIconLayout, NoGlyphsWhereNoneFitOrTheTextIsTooLong) {
  EXPECT_TRUE(glyph_layout("8888", 10).empty());
  EXPECT_TRUE(glyph_layout("12345", 32).empty());
  EXPECT_TRUE(glyph_layout("", 32).empty());
  EXPECT_TRUE(render_number_icon("1", "green", 0).pixels.empty());
  EXPECT_TRUE(render_number_icon("1", "green", -3).pixels.empty());
}

// Digit pixels only inside the glyph boxes, every glyph box on the opaque
// tile, and every pixel either tile, digit or transparent corner.
TEST(NumberIconRender, GlyphsDrawnOnTheTileOnly) {
  for (const int size : kSizes) {
    for (const char* band : kBands) {
      for (const char* text : {"8888", "99k+", "--", "0", "1047"}) {
        SCOPED_TRACE(std::to_string(size) + " " + band + " " + text);
        const auto image = render_number_icon(text, band, size);
        ASSERT_EQ(image.width, size);
        ASSERT_EQ(image.height, size);
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(size) * size * 4);
        const BandColours colours = band_colours(band);
        const auto boxes = glyph_layout(text, size);
        std::vector<int> inked(boxes.size(), 0);
        for (int y = 0; y < size; ++y) {
          for (int x = 0; x < size; ++x) {
            // Fully transparent pixels are skipped wherever they lie. One with partial alpha
            // matches neither colour and fails below, so the corners have to be cut hard, without
            // smoothing.
            if (alpha_at(image, x, y) == 0) continue;
            if (is_colour(image, x, y, colours.tile)) continue;
            ASSERT_TRUE(is_colour(image, x, y, colours.digits)) << x << "," << y;
            bool boxed = false;
            for (std::size_t i = 0; i < boxes.size(); ++i) {
              const GlyphBox& b = boxes[i];
              if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) {
                boxed = true;
                ++inked[i];
              }
            }
            ASSERT_TRUE(boxed) << x << "," << y;
          }
        }
        // Catches a glyph box that reaches into a cut corner, which the loop above would skip as
        // transparent.
        for (const GlyphBox& b : boxes) {
          for (int y = b.y; y < b.y + b.height; ++y) {
            for (int x = b.x; x < b.x + b.width; ++x) ASSERT_EQ(alpha_at(image, x, y), 255);
          }
        }
        // Without this, an icon with no digits at all would pass.
        for (int count : inked) EXPECT_GT(count, 0);
      }
    }
  }
}

// A glyph set that collapses at some size (two digits alike) is unreadable.
TEST(NumberIconRender, TheTenDigitsDifferAtEverySize) {
  for (const int size : kSizes) {
    std::set<std::vector<std::uint8_t>> seen;
    for (char digit = '0'; digit <= '9'; ++digit) {
      seen.insert(render_number_icon(std::string(1, digit), "green", size).pixels);
    }
    EXPECT_EQ(seen.size(), 10u) << size;
  }
}

// Undoes the sRGB curve, since luminance is a weighted sum of linear light and not of the stored
// channel values.
double linear(std::uint8_t channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Rgb c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

// This is the WCAG contrast ratio, whose minimum for normal text is 4.5. Taking the larger
// luminance as the numerator lets a band use light digits on a dark tile or the reverse.
TEST(NumberIconColours, DigitsContrastWithEveryTile) {
  for (const char* band : kBands) {
    const BandColours c = band_colours(band);
    const double a = luminance(c.tile), b = luminance(c.digits);
    const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    EXPECT_GE(ratio, 4.5) << band;
  }
  // The gauge images' disc colours.
  const Rgb red = band_colours("red").tile;
  EXPECT_EQ((std::array<int, 3>{red.r, red.g, red.b}), (std::array<int, 3>{0xE8, 0x3B, 0x32}));
  const Rgb unknown = band_colours("purple").tile, grey = band_colours("grey").tile;
  EXPECT_EQ((std::array<int, 3>{unknown.r, unknown.g, unknown.b}),
            (std::array<int, 3>{grey.r, grey.g, grey.b}));
}

// The golden images, also shown in the README. TOLVEK_UPDATE_GOLDEN=1
// rewrites them after a deliberate change of the glyphs.
TEST(NumberIconRender, MatchesTheGoldenImages) {
  const struct {
    const char* text;
    const char* band;
    int size;
  } cases[] = {
      {"--", "grey", 16},     {"650", "green", 16},   {"950", "greenyellow", 16},
      {"1234", "yellow", 16}, {"1500", "orange", 20}, {"2150", "red", 24},
      {"12k", "red", 32},     {"99k+", "red", 48},
  };
  const std::filesystem::path dir =
      std::filesystem::path(TOLVEK_SOURCE_DIR) / "tests" / "unit" / "glance" / "golden";
  const bool update = std::getenv("TOLVEK_UPDATE_GOLDEN") != nullptr;
  for (const auto& c : cases) {
    // "--" is spelt "none" in the file name, so the first case is "grey-none-16.png".
    const std::string name = std::string(c.band) + "-" +
                             (std::string(c.text) == "--" ? "none" : c.text) + "-" +
                             std::to_string(c.size) + ".png";
    const std::string png = testing::png_file(render_number_icon(c.text, c.band, c.size));
    // The temporary stream is closed at the end of this statement, so the read below sees the
    // whole file. An update run therefore compares the picture with itself; setting the variable
    // to any value, even 0, turns that on.
    if (update) std::ofstream(dir / name, std::ios::binary) << png;
    std::ifstream in(dir / name, std::ios::binary);
    std::ostringstream golden;
    golden << in.rdbuf();
    // A missing file reads as empty and fails here too. Comparing inside EXPECT_TRUE keeps the PNG
    // bytes out of the failure message.
    EXPECT_TRUE(golden.str() == png) << name << " differs from its golden image";
  }
}

}  // namespace
}  // namespace tolvek::glance
