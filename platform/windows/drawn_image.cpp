#include "platform/windows/image.hpp"

namespace tolvek::platform {

// Drawn when an icon is made, at the small-icon size of the DPI then in force.
ImagePtr image_from_pixels(std::function<RgbaImage(int size)> render) {
  auto image = std::make_shared<Image>();
  image->render = std::move(render);
  return image;
}

}  // namespace tolvek::platform
