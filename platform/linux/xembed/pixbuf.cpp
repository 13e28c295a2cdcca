/*
 * Turns a tray image into a GdkPixbuf by taking its pixmap for the size, converting that to RGBA
 * and copying the pixels across.
 */
#include "platform/linux/xembed/pixbuf.hpp"

#include <cstddef>
#include <cstring>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

GdkPixbuf* pixbuf_of(const Image& image, int size) {
  const Pixmap pixmap = pixmap_for(image, size);
  if (pixmap.width <= 0 || pixmap.height <= 0) return nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, pixmap.width, pixmap.height);
  if (!pixbuf) return nullptr;
  const RgbaPicture rgba = to_rgba(pixmap);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const std::size_t row = static_cast<std::size_t>(rgba.width) * 4;
  // Copied row by row because GdkPixbuf may pad its rows: 5 pixels fill 20 bytes, yet the stride
  // can be larger.
  for (int y = 0; y < rgba.height; ++y) {
    std::memcpy(pixels + static_cast<std::size_t>(y) * stride, rgba.pixels.data() + y * row, row);
  }
  return pixbuf;
}

}  // namespace tolvek::platform
