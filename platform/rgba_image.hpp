#pragma once

#include <cstdint>
#include <vector>

namespace tolvek::platform {

// A picture with 8 bits per channel: bytes R,G,B,A, straight alpha, rows top
// to bottom.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

}  // namespace tolvek::platform
