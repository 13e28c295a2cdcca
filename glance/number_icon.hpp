#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rgba_image.hpp"

namespace tolvek::glance {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
};

// The tile is the band's gauge disc colour; the digits are dark enough on
// each for a contrast of at least 4.5:1.
struct BandColours {
  Rgb tile;
  Rgb digits;
};

// The colours of a band ("grey", "green", "greenyellow", "yellow", "orange",
// "red"); anything else is grey.
BandColours band_colours(std::string_view band);

// What the icon writes for a level in ppm (already cut to a whole number):
// up to four digits, thousands with a "k" from 10,000, "99k+" from 100,000,
// and 0 for anything below 0.
std::string number_icon_text(std::int64_t ppm);

// Where one glyph goes, in pixels of a size x size tile.
struct GlyphBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// The boxes of the glyphs of `text` (at most four) on a tile of `size`
// pixels, left to right. Empty where the tile is too small for any glyph.
std::vector<GlyphBox> glyph_layout(std::string_view text, int size);

// The number icon: `text` in pixel glyphs on a tile of the band's colour,
// size x size pixels. Sizes below 1 give an empty picture.
platform::RgbaImage render_number_icon(std::string_view text, std::string_view band, int size);

}  // namespace tolvek::glance
