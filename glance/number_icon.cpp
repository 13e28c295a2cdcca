#include "glance/number_icon.hpp"

#include <algorithm>
#include <array>

namespace tolvek::glance {

namespace {

// The gauge images' ink; on red it falls just short of 4.5:1, so red takes black.
constexpr Rgb kInk{0x1C, 0x1C, 0x1C};
constexpr Rgb kBlack{0x00, 0x00, 0x00};

struct NamedColours {
  std::string_view band;
  BandColours colours;
};

// The disc colours of assets/generate_icons.py.
constexpr std::array<NamedColours, 6> kBands{{
    {"grey", {{0xA3, 0xA3, 0xA3}, kInk}},
    {"green", {{0x3F, 0xB9, 0x4A}, kInk}},
    {"greenyellow", {{0xA8, 0xD8, 0x2C}, kInk}},
    {"yellow", {{0xF6, 0xD3, 0x1A}, kInk}},
    {"orange", {{0xF7, 0x8A, 0x1E}, kInk}},
    {"red", {{0xE8, 0x3B, 0x32}, kBlack}},
}};

constexpr int kMaxSize = 1024;
constexpr int kMaxGlyphs = 4;

// Each glyph is designed on a 3 x 5 grid. At larger sizes the grid's outer
// columns and rows become strokes of the same thickness and the middle ones
// stretch, so every size gets whole-pixel strokes instead of a scaled font.
struct Glyph {
  char c;
  std::array<std::string_view, 5> rows;
};

constexpr std::array<Glyph, 13> kGlyphs{{
    {'0', {"###", "#.#", "#.#", "#.#", "###"}},
    {'1', {"##.", ".#.", ".#.", ".#.", "###"}},
    {'2', {"###", "..#", "###", "#..", "###"}},
    {'3', {"###", "..#", "###", "..#", "###"}},
    {'4', {"#.#", "#.#", "###", "..#", "..#"}},
    {'5', {"###", "#..", "###", "..#", "###"}},
    {'6', {"###", "#..", "###", "#.#", "###"}},
    {'7', {"###", "..#", "..#", "..#", "..#"}},
    {'8', {"###", "#.#", "###", "#.#", "###"}},
    {'9', {"###", "#.#", "###", "..#", "###"}},
    {'k', {"#..", "#.#", "##.", "#.#", "#.#"}},
    {'+', {"...", ".#.", "###", ".#.", "..."}},
    {'-', {"...", "...", "###", "...", "..."}},
}};

const Glyph* glyph_of(char c) {
  for (const Glyph& g : kGlyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// One glyph's proportions at a tile size: `stroke` for the outer columns and
// the three bars, `span` for the middle column, `gap` for the two middle rows.
struct Metrics {
  int stroke = 1;
  int span = 1;
  int gap = 1;
  int width() const { return 2 * stroke + span; }
  int height() const { return 3 * stroke + 2 * gap; }
};

// Four glyphs and three 1 px gaps across the tile, with a margin that grows
// from none at 16 px: 3 px glyphs at 16, 4 at 20 and 24, 6 at 32, 9 at 48.
// About twice as tall as wide, which reads better than the 3:5 grid.
Metrics row_metrics(int size) {
  const int margin = std::max(0, size - 16) / 4;
  const int width = (size - 3 - margin) / kMaxGlyphs;
  Metrics m;
  m.stroke = std::max(1, (2 * width + 3) / 7);
  m.span = width - 2 * m.stroke;
  m.gap = std::max(1, (2 * width + 1 - 3 * m.stroke) / 2);
  return m;
}

// Below 15 px four glyphs don't fit in a row: two rows of the 3 x 5 grid.
constexpr int kRowSize = 15;
constexpr int kTwoRowSize = 11;

void place_row(std::vector<GlyphBox>& boxes, std::size_t count, const Metrics& m, int size, int y) {
  const int n = static_cast<int>(count);
  const int total = n * m.width() + (n - 1);
  const int x0 = (size - total) / 2;
  for (int i = 0; i < n; ++i) {
    boxes.push_back({x0 + i * (m.width() + 1), y, m.width(), m.height()});
  }
}

Metrics metrics_for(int size) {
  return size >= kRowSize ? row_metrics(size) : Metrics{};
}

void fill(platform::RgbaImage& image, int x0, int y0, int w, int h, Rgb colour) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
      p[3] = 255;
    }
  }
}

void draw_glyph(platform::RgbaImage& image, const Glyph& glyph, GlyphBox box, Metrics m,
                Rgb colour) {
  // The one's stem keeps the stroke's width where the middle column is
  // wider, and the glyph moves to the box's middle.
  if (glyph.c == '1' && m.span > m.stroke) {
    box.x += (m.span - m.stroke + 1) / 2;
    m.span = m.stroke;
  }
  const std::array<int, 3> col_start{0, m.stroke, m.stroke + m.span};
  const std::array<int, 3> col_width{m.stroke, m.span, m.stroke};
  const std::array<int, 5> row_start{0, m.stroke, m.stroke + m.gap, 2 * m.stroke + m.gap,
                                     2 * m.stroke + 2 * m.gap};
  const std::array<int, 5> row_height{m.stroke, m.gap, m.stroke, m.gap, m.stroke};
  for (std::size_t r = 0; r < 5; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      if (glyph.rows[r][c] != '#') continue;
      fill(image, box.x + col_start[c], box.y + row_start[r], col_width[c], row_height[r], colour);
    }
  }
}

// A square with its corners rounded off, as far as whole pixels allow.
bool in_tile(int x, int y, int size) {
  const int radius = size / 8;
  const int cx = std::clamp(x, radius, size - 1 - radius);
  const int cy = std::clamp(y, radius, size - 1 - radius);
  if (cx == x || cy == y) return true;
  // Distance from the corner circle's centre to the pixel's centre, doubled.
  const int dx = 2 * (x < radius ? radius - x : x - (size - 1 - radius)) - 1;
  const int dy = 2 * (y < radius ? radius - y : y - (size - 1 - radius)) - 1;
  return dx * dx + dy * dy <= 4 * radius * radius;
}

}  // namespace

BandColours band_colours(std::string_view band) {
  for (const NamedColours& named : kBands) {
    if (named.band == band) return named.colours;
  }
  return kBands[0].colours;
}

std::string number_icon_text(std::int64_t ppm) {
  if (ppm < 0) return "0";
  if (ppm >= 100'000) return "99k+";
  if (ppm >= 10'000) return std::to_string(ppm / 1000) + "k";
  return std::to_string(ppm);
}

std::vector<GlyphBox> glyph_layout(std::string_view text, int size) {
  std::vector<GlyphBox> boxes;
  if (text.empty() || text.size() > kMaxGlyphs || size < kTwoRowSize || size > kMaxSize) {
    return boxes;
  }
  const Metrics m = metrics_for(size);
  if (size >= kRowSize || text.size() <= 2) {
    place_row(boxes, text.size(), m, size, (size - m.height()) / 2);
    return boxes;
  }
  // Two rows, the last two glyphs below: "9|50", "12|34", "99|k+".
  const int top = (size - (2 * m.height() + 1)) / 2;
  place_row(boxes, text.size() - 2, m, size, top);
  place_row(boxes, 2, m, size, top + m.height() + 1);
  return boxes;
}

platform::RgbaImage render_number_icon(std::string_view text, std::string_view band, int size) {
  platform::RgbaImage image;
  if (size < 1 || size > kMaxSize) return image;
  image.width = size;
  image.height = size;
  image.pixels.assign(static_cast<std::size_t>(size) * size * 4, 0);
  const BandColours colours = band_colours(band);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (in_tile(x, y, size)) fill(image, x, y, 1, 1, colours.tile);
    }
  }
  const Metrics m = metrics_for(size);
  const auto boxes = glyph_layout(text, size);
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    if (const Glyph* glyph = glyph_of(text[i]))
      draw_glyph(image, *glyph, boxes[i], m, colours.digits);
  }
  return image;
}

}  // namespace tolvek::glance
