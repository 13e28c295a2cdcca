/*
 * Turns a ChartSpec into one SVG string, together with the box of each text that was placed and
 * the plot's scales. draw_chart works downwards with a running baseline through title, header
 * lines and legend, gives the plot what height remains, then adds stripes, frame, labels and
 * finally the data line. Texts go through Writer, which drops one that leaves the chart or
 * overlaps a box already placed, so the order of calls decides which of two rival texts stays.
 * Plot converts time and value to pixels for both the marks and the line.
 */
#include "history/svg_chart.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "platform/markup.hpp"

namespace tolvek {

namespace {

// The glyphs of a monospace font advance by 0.6 of their size; the box
// reaches 0.8 of the size above the baseline and 0.25 below it.
constexpr double kAdvance = 0.6;
constexpr double kAscent = 0.8;
constexpr double kDescent = 0.25;
constexpr double kTitleFont = 17;
constexpr double kPad = 10;

// Coordinates get one decimal, with a point whatever the locale, as SVG requires.
std::string num(double v) {
  return fixed(v, 1);
}

// The text cut to `max` pixels at a character boundary, marked with an
// ellipsis where it was cut.
std::string fit_width(std::string_view text, double size, double max) {
  if (text_width(text, size) <= max) return std::string(text);
  std::string out(text);
  // Room for the ellipsis is counted in each round. At size 12 a glyph is 7.2 wide, so with 50
  // pixels a text of seven glyphs (50.4) is cut to five, which with the ellipsis take 43.2. When
  // not even one glyph fits beside it, the ellipsis alone is returned.
  while (!out.empty() && text_width(out, size) + kAdvance * size > max) {
    // Back to the first byte of the last character.
    std::size_t n = out.size() - 1;
    while (n > 0 && (static_cast<unsigned char>(out[n]) & 0xC0) == 0x80) --n;
    out.resize(n);
  }
  return out + "\u2026";
}

enum class Anchor { start, middle, end };

// Holds the spec by reference, so it must not outlive it. `svg` and `layout` grow together: a text
// is written to both or to neither.
struct Writer {
  const ChartSpec& spec;
  std::string svg;
  ChartLayout layout;

  TextBox box_of(std::string_view text, double x, double baseline, double size,
                 Anchor anchor) const {
    const double w = text_width(text, size);
    const double left = anchor == Anchor::start ? x : anchor == Anchor::middle ? x - w / 2 : x - w;
    return TextBox{left, baseline - kAscent * size, w, (kAscent + kDescent) * size,
                   std::string(text)};
  }

  bool fits(const TextBox& b) const {
    if (b.x < 0 || b.y < 0 || b.x + b.width > spec.width || b.y + b.height > spec.height)
      return false;
    // Strict comparisons let boxes that merely touch stand side by side.
    return std::none_of(layout.texts.begin(), layout.texts.end(), [&](const TextBox& o) {
      return b.x < o.x + o.width && o.x < b.x + b.width && b.y < o.y + o.height &&
             o.y < b.y + b.height;
    });
  }

  // Places the text when it fits; false when it was left out.
  bool text(std::string_view text, double x, double baseline, double size, Anchor anchor,
            std::string_view cls = {}) {
    TextBox b = box_of(text, x, baseline, size, anchor);
    if (!fits(b)) return false;
    svg += "<text x=\"" + num(x) + "\" y=\"" + num(baseline) + "\" font-size=\"" + num(size) + "\"";
    if (anchor == Anchor::middle) svg += " text-anchor=\"middle\"";
    if (anchor == Anchor::end) svg += " text-anchor=\"end\"";
    if (!cls.empty()) {
      // Appended piece by piece: GCC 12 at -O3 takes a temporary string
      // joined with a literal for an overlapping copy (-Wrestrict).
      svg += " class=\"";
      svg += cls;
      svg += '"';
    }
    svg += '>';
    svg += platform::escape_markup(text);
    svg += "</text>";
    // The layout keeps the text as it reads, without the markup escapes that went into the SVG.
    layout.texts.push_back(std::move(b));
    return true;
  }
};

// A step between value labels of 1, 2 or 5 times a power of ten that keeps
// them at least `min_px` apart.
double label_step(double span, double px, double min_px) {
  // Written as negations so that NaN ends here too, as does a plot without height.
  if (!(span > 0) || !(px > 0)) return 1;
  // Starts one or two powers of ten below the span and climbs. For a span of 1600 on 200 pixels
  // with 21.6 wanted, the scale is 100: a step of 100 gives 12.5 pixels, 200 gives 25 and is
  // taken.
  double scale = std::pow(10.0, std::floor(std::log10(span / 10)));
  for (int i = 0; i < 30; ++i) {
    for (double m : {1.0, 2.0, 5.0}) {
      const double step = m * scale;
      if (px * step / span >= min_px) return step;
    }
    scale *= 10;
  }
  return span;
}

void draw_line(std::string& svg, const ChartSpec& spec, const Plot& plot) {
  std::string path;
  bool open = false;
  std::int64_t last_t = 0;
  std::size_t piece_points = 0;
  std::string lone;  // points with no neighbour are drawn as dots
  // Ends the current piece of line. `single` is the last point drawn, which is the whole piece
  // when the count is one; a path holding just a move would leave no mark for it.
  auto close_piece = [&](const ChartPoint* single) {
    if (piece_points == 1 && single) {
      lone += "<circle cx=\"" + num(plot.x(single->t)) + "\" cy=\"" + num(plot.y(single->v)) +
              "\" r=\"2\" fill=\"" + spec.line_colour + "\"/>";
    }
    piece_points = 0;
    open = false;
  };
  const ChartPoint* previous = nullptr;
  for (const auto& p : spec.points) {
    if (p.t < spec.t0 || p.t > spec.t1) continue;
    // A missing reading breaks the line even when its neighbours are closer than max_gap.
    if (!std::isfinite(p.v)) {
      close_piece(previous);
      previous = nullptr;
      continue;
    }
    // Must come before the point is added, so that it starts the new piece. With max_gap 300,
    // points 300 seconds apart stay joined and 301 apart are split.
    if (open && p.t - last_t > spec.max_gap) close_piece(previous);
    const double v = std::clamp(p.v, plot.v_lo, plot.v_hi);
    path += open ? " L" : " M";
    path += num(plot.x(p.t)) + " " + num(plot.y(v));
    open = true;
    ++piece_points;
    last_t = p.t;
    previous = &p;
  }
  close_piece(previous);
  if (!path.empty()) {
    // Each command was added with a leading space; substr drops the first.
    svg += "<path class=\"line\" d=\"" + path.substr(1) + "\" fill=\"none\" stroke=\"" +
           spec.line_colour +
           "\" stroke-width=\"2.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\"/>";
  }
  svg += lone;
}

}  // namespace

double Plot::x(std::int64_t t) const {
  const double span = static_cast<double>(t1 - t0);
  return left + (right - left) * static_cast<double>(t - t0) / (span > 0 ? span : 1);
}

// SVG's y grows downwards, so v_lo lies at `bottom` and v_hi at `top`. Values outside the range
// are not clamped here and land outside the plot.
double Plot::y(double v) const {
  const double span = v_hi - v_lo;
  return bottom - (bottom - top) * (v - v_lo) / (span > 0 ? span : 1);
}

double text_width(std::string_view text, double size) {
  // Code points, not bytes: "°" is one glyph.
  const auto glyphs =
      std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
  return static_cast<double>(glyphs) * kAdvance * size;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return "0";
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  // A number too long for the buffer gives "0", like one that is not finite.
  if (res.ec != std::errc()) return "0";
  std::string out(buf, res.ptr);
  // What rounds to zero is written without a sign.
  if (out.front() == '-' && out.find_first_not_of("0.", 1) == std::string::npos) out.erase(0, 1);
  return out;
}

Chart draw_chart(const ChartSpec& spec) {
  Writer w{spec, {}, {}};
  w.layout.id = spec.id;
  w.layout.width = spec.width;
  w.layout.height = spec.height;
  // Both ids derive from the chart's id, which therefore has to be unique within a page for
  // aria-labelledby to find the right elements.
  const std::string title_id = spec.id + "-title";
  const std::string desc_id = spec.id + "-desc";

  w.svg = "<svg id=\"" + spec.id + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
          num(spec.width) + "\" height=\"" + num(spec.height) + "\" viewBox=\"0 0 " +
          num(spec.width) + " " + num(spec.height) + "\" role=\"img\" aria-labelledby=\"" +
          title_id + " " + desc_id + "\"><title id=\"" + title_id + "\">" +
          platform::escape_markup(
              spec.title_note.empty() ? spec.title : spec.title + " (" + spec.title_note + ")") +
          "</title><desc id=\"" + desc_id + "\">" + platform::escape_markup(spec.description) +
          "</desc>";
  // The visible texts repeat what title and description say.
  w.svg += "<g aria-hidden=\"true\">";

  double baseline = kPad + kAscent * kTitleFont;
  const double line_room = spec.width - 2 * kPad;
  const std::string title = fit_width(spec.title, kTitleFont, line_room);
  w.text(title, kPad, baseline, kTitleFont, Anchor::start, "title");
  if (!spec.title_note.empty()) {
    const double gap = kAdvance * spec.font;
    const double x = kPad + text_width(title, kTitleFont) + gap;
    const double room = line_room - (x - kPad);
    // Two glyphs are the least that shows anything of a cut note: one character and the ellipsis.
    if (room >= 2 * kAdvance * spec.font) {
      w.text(fit_width(spec.title_note, spec.font, room), x, baseline, spec.font, Anchor::start,
             "note");
    }
  }
  baseline += kDescent * kTitleFont;
  for (const auto& line : spec.header) {
    // A line's box is 1.05 of the font size high, so steps of 1.35 keep successive lines from
    // overlapping and being dropped by fits.
    baseline += 1.35 * spec.font;
    w.text(fit_width(line, spec.font, line_room), kPad, baseline, spec.font, Anchor::start);
  }
  // Legend chips: a square and its text, wrapped to the chart's width.
  double x = kPad;
  if (!spec.legend.empty()) baseline += 1.6 * spec.font;
  for (const auto& chip : spec.legend) {
    const double chip_w = spec.font + 6 + text_width(chip.text, spec.font);
    // The first chip of a row stays there however wide it is; wrapping it would only leave an
    // empty row.
    if (x > kPad && x + chip_w > spec.width - kPad) {
      x = kPad;
      baseline += 1.6 * spec.font;
    }
    w.svg += "<rect x=\"" + num(x) + "\" y=\"" + num(baseline - spec.font * 0.8) + "\" width=\"" +
             num(spec.font) + "\" height=\"" + num(spec.font) + "\" fill=\"" + chip.colour +
             "\" stroke=\"#555\" stroke-width=\"0.5\"/>";
    w.text(chip.text, x + spec.font + 6, baseline, spec.font, Anchor::start);
    x += chip_w + 2 * spec.font;
  }

  Plot plot;
  // Room for five digits. At font 12 `left` is 54; labels end 7 before it, at 47, so five digits
  // start at 11.
  plot.left = kPad + text_width("00000", spec.font) + 8;
  plot.right = spec.width - 2 * kPad;
  plot.top = baseline + kDescent * spec.font + 14;
  // Tick labels reach 9 pixels plus one box height below the plot, which leaves 3 pixels to the
  // chart's edge.
  plot.bottom = spec.height - (kAscent + kDescent) * spec.font - 12;
  plot.t0 = spec.t0;
  // An empty or reversed range becomes one unit long, so the scales keep a positive span.
  plot.t1 = spec.t1 > spec.t0 ? spec.t1 : spec.t0 + 1;
  plot.v_lo = spec.v_lo;
  plot.v_hi = spec.v_hi > spec.v_lo ? spec.v_hi : spec.v_lo + 1;

  for (const auto& s : spec.stripes) {
    // Cutting to the plot's range also makes an infinite `to` drawable; a stripe wholly outside is
    // skipped.
    const double lo = std::max(s.from, plot.v_lo);
    const double hi = std::min(s.to, plot.v_hi);
    if (!(hi > lo)) continue;
    w.svg += "<rect class=\"band\" x=\"" + num(plot.left) + "\" y=\"" + num(plot.y(hi)) +
             "\" width=\"" + num(plot.right - plot.left) + "\" height=\"" +
             num(plot.y(lo) - plot.y(hi)) + "\" fill=\"" + s.colour + "\"/>";
  }
  w.svg += "<rect x=\"" + num(plot.left) + "\" y=\"" + num(plot.top) + "\" width=\"" +
           num(plot.right - plot.left) + "\" height=\"" + num(plot.bottom - plot.top) +
           "\" fill=\"none\" stroke=\"#888\" stroke-width=\"1\"/>";

  // Value labels with marks outside the plot, so the stripes stay plain.
  const double step = label_step(plot.v_hi - plot.v_lo, plot.bottom - plot.top, 1.8 * spec.font);
  const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : 2;
  // Starts at the first multiple of the step within the range: from 420 with step 200 that is 600.
  // The tiny allowance keeps a label at v_hi when repeated addition overshoots by a rounding
  // error.
  for (double v = std::ceil(plot.v_lo / step) * step; v <= plot.v_hi + step * 1e-9; v += step) {
    const double y = plot.y(v);
    w.svg += "<line x1=\"" + num(plot.left - 5) + "\" y1=\"" + num(y) + "\" x2=\"" +
             num(plot.left) + "\" y2=\"" + num(y) + "\" stroke=\"#888\"/>";
    // The baseline sits a little below the mark, so that the digits are roughly centred on it.
    w.text(fixed(v, decimals), plot.left - 7, y + 0.35 * spec.font, spec.font, Anchor::end);
  }
  for (const auto& tick : spec.ticks) {
    if (tick.t < plot.t0 || tick.t > plot.t1) continue;
    const double tx = plot.x(tick.t);
    const double len = tick.label.empty() ? 4 : 7;
    w.svg += "<line x1=\"" + num(tx) + "\" y1=\"" + num(plot.bottom) + "\" x2=\"" + num(tx) +
             "\" y2=\"" + num(plot.bottom + len) + "\" stroke=\"#888\"/>";
    // The mark is drawn already, so a label left out for lack of room still leaves its tick
    // visible.
    if (!tick.label.empty()) {
      w.text(tick.label, tx, plot.bottom + 9 + kAscent * spec.font, spec.font, Anchor::middle);
    }
  }
  // Points that are all NaN count as points: the plot then stays blank without this text.
  if (spec.points.empty() && !spec.empty_text.empty()) {
    w.text(spec.empty_text, (plot.left + plot.right) / 2, (plot.top + plot.bottom) / 2, spec.font,
           Anchor::middle);
  }
  w.svg += "</g>";
  // Comes last because SVG paints in document order: the line has to lie over the stripes and the
  // frame.
  draw_line(w.svg, spec, plot);
  w.svg += "</svg>";
  return Chart{std::move(w.svg), std::move(w.layout), plot};
}

}  // namespace tolvek
