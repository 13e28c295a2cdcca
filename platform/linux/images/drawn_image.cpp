#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

// Every size the item sends is drawn at that size; the render function stays
// with the image for trays that ask for another.
ImagePtr image_from_pixels(std::function<RgbaImage(int size)> render) {
  auto image = std::make_shared<Image>();
  for (int size : kIconSizes) image->pixmaps.push_back(scale_to_pixmap(render(size), size));
  image->render = std::move(render);
  return image;
}

}  // namespace tolvek::platform
