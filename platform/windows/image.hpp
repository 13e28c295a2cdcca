#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/tray.hpp"

namespace tolvek::platform {

// A decoded PNG at its own size, kept so that the icon can be made again for
// another DPI. Pixels are BGRA with premultiplied alpha, rows top to bottom.
// An image the program draws has `render` instead, which draws it at the
// size asked for, so that each DPI gets whole-pixel glyphs.
struct Image {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<std::uint8_t> pixels;
  std::function<RgbaImage(int size)> render;
};

struct IconDeleter {
  void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using UniqueBitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

// The image scaled to `size` by `size` pixels as an icon. Throws
// std::runtime_error when the system can't make it.
UniqueIcon make_icon(const Image& image, int size);

// The same as a 32-bit bitmap with premultiplied alpha, as menus draw an
// item's image with its transparency. Throws as make_icon.
UniqueBitmap make_menu_bitmap(const Image& image, int size);

}  // namespace tolvek::platform
