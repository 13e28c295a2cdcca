/*
 * Scales straight-alpha pictures into square tray pixmaps and picks or makes the pixmap for a
 * requested size. Each target pixel averages the source area it covers, and the result is centred
 * on a transparent square. Pixmaps chosen as a source for another size are first turned back into
 * R,G,B,A, so the same scaling serves both.
 */
#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

namespace {

std::uint8_t to_byte(double value) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// Averages the source area [x0,x1) x [y0,y1) (in source pixels, fractional
// edges weighted by their overlap) and writes it as A,R,G,B.
void average_area(const RgbaPicture& src, double x0, double x1, double y0, double y1,
                  std::uint8_t* out) {
  double sum_a = 0, sum_r = 0, sum_g = 0, sum_b = 0, area = 0;
  const int first_y = static_cast<int>(y0);
  const int last_y = std::min(src.height, static_cast<int>(std::ceil(y1)));
  // From x0 = 6.25 to x1 = 12.5 the loop visits columns 6 to 12: column 6 weighs 0.75, column 12
  // weighs 0.5 and those between weigh 1. The bound by the picture's width keeps a rounding error
  // in x1 from reading past the row.
  const int first_x = static_cast<int>(x0);
  const int last_x = std::min(src.width, static_cast<int>(std::ceil(x1)));
  for (int y = first_y; y < last_y; ++y) {
    const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (int x = first_x; x < last_x; ++x) {
      const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
      const std::uint8_t* p = &src.pixels[(static_cast<std::size_t>(y) * src.width + x) * 4];
      const double a = p[3] * w;
      sum_a += a;
      sum_r += p[0] * a;
      sum_g += p[1] * a;
      sum_b += p[2] * a;
      area += w;
    }
  }
  // Alpha is averaged over the area, but colour over the alpha. Half opaque red and half clear
  // gives alpha 127.5, rounded to 128, while red stays 255.
  out[0] = area > 0 ? to_byte(sum_a / area) : 0;
  if (sum_a > 0) {
    out[1] = to_byte(sum_r / sum_a);
    out[2] = to_byte(sum_g / sum_a);
    out[3] = to_byte(sum_b / sum_a);
  } else {
    out[1] = out[2] = out[3] = 0;
  }
}

}  // namespace

Pixmap scale_to_pixmap(const RgbaPicture& picture, int size) {
  Pixmap pixmap;
  pixmap.width = size;
  pixmap.height = size;
  // Zeroed bytes are transparent, which is what the borders beside the content and an empty
  // picture show.
  pixmap.argb.assign(static_cast<std::size_t>(size) * size * 4, 0);
  if (picture.width <= 0 || picture.height <= 0) return pixmap;
  const std::size_t pixels = static_cast<std::size_t>(size) * size;
  if (picture.width == size && picture.height == size && picture.pixels.size() == pixels * 4) {
    // Drawn at the size asked for, as the number icon is at every cycle:
    // each pixel is its own average, with no colour where it is clear.
    for (std::size_t i = 0; i < pixels; ++i) {
      const std::uint8_t* in = &picture.pixels[i * 4];
      std::uint8_t* out = &pixmap.argb[i * 4];
      out[0] = in[3];
      if (in[3] != 0) {
        out[1] = in[0];
        out[2] = in[1];
        out[3] = in[2];
      }
    }
    return pixmap;
  }

  // Keep the aspect ratio: the longer side fills the square.
  const double scale = static_cast<double>(size) / std::max(picture.width, picture.height);
  // A 100 x 50 picture at size 16 has scale 0.16, so it becomes 16 x 8 with top = 4 and steps of
  // 6.25. The lower bound of 1 keeps very thin pictures visible: 1000 x 10 would otherwise round
  // to a height of 0.
  const int content_w = std::clamp(static_cast<int>(std::lround(picture.width * scale)), 1, size);
  const int content_h = std::clamp(static_cast<int>(std::lround(picture.height * scale)), 1, size);
  const int left = (size - content_w) / 2;
  const int top = (size - content_h) / 2;
  const double step_x = static_cast<double>(picture.width) / content_w;
  const double step_y = static_cast<double>(picture.height) / content_h;

  for (int y = 0; y < content_h; ++y) {
    for (int x = 0; x < content_w; ++x) {
      std::uint8_t* out = &pixmap.argb[(static_cast<std::size_t>(top + y) * size + (left + x)) * 4];
      average_area(picture, x * step_x, (x + 1) * step_x, y * step_y, (y + 1) * step_y, out);
    }
  }
  return pixmap;
}

Pixmap pixmap_for(const Image& image, int size) {
  const Pixmap* larger = nullptr;
  for (const Pixmap& p : image.pixmaps) {
    if (p.width == size && p.height == size) return p;
    if (p.width >= size && (!larger || p.width < larger->width)) larger = &p;
  }
  // A fresh drawing comes before scaling, but after an exact match, which costs no drawing.
  if (image.render) return scale_to_pixmap(image.render(size), size);
  // Nothing is large enough, so the last pixmap, the largest by their order, is scaled up. With
  // the usual sizes, 40 is made from 48, and 100 from 64.
  if (!larger && !image.pixmaps.empty()) larger = &image.pixmaps.back();
  if (!larger) return {};
  return scale_to_pixmap(to_rgba(*larger), size);
}

ImagePtr largest_for_host(const ImagePtr& image, int largest) {
  if (!image || largest <= 0) return image;
  // A new Image is built, since the one passed in is shared. For a limit of 40 it keeps 16, 22, 24
  // and 32 and adds 40, which leaves the order smallest first.
  auto sized = std::make_shared<Image>();
  for (const Pixmap& p : image->pixmaps) {
    if (p.width < largest) sized->pixmaps.push_back(p);
  }
  sized->pixmaps.push_back(pixmap_for(*image, largest));
  sized->render = image->render;
  return sized;
}

RgbaPicture to_rgba(const Pixmap& pixmap) {
  RgbaPicture picture;
  picture.width = pixmap.width;
  picture.height = pixmap.height;
  picture.pixels.resize(pixmap.argb.size());
  // Moves alpha from the front of each pixel to the back. The bound skips an incomplete last
  // pixel, whose bytes stay zero.
  for (std::size_t i = 0; i + 3 < pixmap.argb.size(); i += 4) {
    picture.pixels[i] = pixmap.argb[i + 1];
    picture.pixels[i + 1] = pixmap.argb[i + 2];
    picture.pixels[i + 2] = pixmap.argb[i + 3];
    picture.pixels[i + 3] = pixmap.argb[i];
  }
  return picture;
}

}  // namespace tolvek::platform
