#pragma once

#include "platform/tray.hpp"

namespace tolvek {

// The six band images, loaded once from the icon folder.
struct IconImages {
  platform::ImagePtr grey, green, greenyellow, yellow, orange, red;
};

}  // namespace tolvek
