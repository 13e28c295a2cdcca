#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvek {

// Where a text of the page sits, in pixels of its chart: the box its glyphs
// take at most (left, top, width, height).
struct TextBox {
  double x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

// A chart's size and every text in it, as the page's generator placed them.
struct ChartLayout {
  std::string id;
  double width = 0, height = 0;
  std::vector<TextBox> texts;
};

// The plot area of a chart and the scales that map time and value into it.
struct Plot {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::int64_t t0 = 0, t1 = 1;  // UTC seconds at left and right
  double v_lo = 0, v_hi = 1;    // values at bottom and top

  double x(std::int64_t t) const;
  double y(double v) const;
};

struct Stripe {
  double from = 0, to = 0;  // values; `to` may be infinite
  std::string colour;
};

struct Chip {
  std::string colour;
  std::string text;
};

struct Tick {
  std::int64_t t = 0;
  std::string label;  // empty: a mark only
};

struct ChartPoint {
  std::int64_t t = 0;  // UTC seconds
  double v = 0;        // NaN: no reading
};

struct ChartSpec {
  std::string id;
  std::string title;        // the chart's accessible name, also shown on top
  std::string title_note;   // small print beside the title; "" for none
  std::string description;  // what a screen reader says about it
  double width = 960, height = 300;
  double font = 12;                 // text size of everything but the title
  std::vector<std::string> header;  // lines below the title
  std::vector<Chip> legend;         // coloured chips below the lines
  std::int64_t t0 = 0, t1 = 1;
  double v_lo = 0, v_hi = 1;
  std::vector<Stripe> stripes;
  std::vector<Tick> ticks;
  std::vector<ChartPoint> points;  // ascending time
  std::int64_t max_gap = 300;      // seconds; a longer gap breaks the line
  std::string line_colour = "#1b1b1b";
  std::string empty_text;  // shown in the plot when there are no points
};

struct Chart {
  std::string svg;
  ChartLayout layout;
  Plot plot;
};

// An inline SVG line chart with its texts laid out: the title, the header
// lines and the legend on top, the value labels on the left, the tick labels
// below. A label that would overlap another or leave the chart is left out.
Chart draw_chart(const ChartSpec& spec);

// How wide `text` is drawn at `size` pixels in the page's monospace font.
double text_width(std::string_view text, double size);

// A number with `decimals` decimals, whatever the locale.
std::string fixed(double value, int decimals);

}  // namespace tolvek
