#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/tray.hpp"

namespace tolvek::platform {

// A decoded picture: 8 bits per channel, bytes R,G,B,A, straight alpha.
using RgbaPicture = RgbaImage;

// One icon size as the tray protocol carries it: ARGB32 in network byte
// order, so the bytes of each pixel are A,R,G,B.
struct Pixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;
};

// The pixmaps of one icon, smallest first; hosts pick the size they need.
struct Image {
  std::vector<Pixmap> pixmaps;
  // For an image the program draws: draws it at another size, so that a
  // tray of an unusual size gets sharp pixels rather than a scaled pixmap.
  std::function<RgbaPicture(int size)> render;
};

inline constexpr int kIconSizes[] = {16, 22, 24, 32, 48, 64};
// Icons are small; anything larger is refused before memory is spent on it.
inline constexpr int kMaxImageSide = 1024;

// Decodes PNG bytes. Throws std::runtime_error stating the reason.
RgbaPicture decode_png(std::span<const std::uint8_t> bytes);
// Encodes the picture as PNG bytes. Throws std::runtime_error stating the
// reason.
std::vector<std::uint8_t> encode_png(const RgbaPicture& picture);

// Fits the picture into a size x size square, centred, by area averaging
// over premultiplied alpha (so transparent pixels do not darken the edges).
Pixmap scale_to_pixmap(const RgbaPicture& picture, int size);

// The pixmap as R,G,B,A bytes, the layout notification servers take.
RgbaPicture to_rgba(const Pixmap& pixmap);

// The pixmap for a tray of `size` pixels: the one of that size, one drawn
// at that size, or one made by scaling down the next larger, so the icon
// stays sharp at odd sizes.
Pixmap pixmap_for(const Image& image, int size);

// The image for a host that shows the largest pixmap offered, scaled down
// to its own size of `largest` pixels: nothing larger than that, and that
// size exactly. The image itself when `largest` is 0.
ImagePtr largest_for_host(const ImagePtr& image, int largest);

}  // namespace tolvek::platform
