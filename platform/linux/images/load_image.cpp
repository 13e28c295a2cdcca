/*
 * Turns a PNG file into an icon by reading it whole, decoding it once and scaling that one picture
 * to each size in kIconSizes. A standard exception on the way comes out as one runtime_error that
 * names the path.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

namespace {

// A 1024 x 1024 icon compresses to far less; a larger file is not an icon.
constexpr std::uintmax_t kMaxFileBytes = 16u << 20;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::strerror(errno));
  // The size is taken from the end position, so that the limit is checked before the buffer is
  // allocated. tellg() gives -1 on failure.
  in.seekg(0, std::ios::end);
  const auto end = in.tellg();
  if (end < 0) throw std::runtime_error("cannot read the file");
  if (static_cast<std::uintmax_t>(end) > kMaxFileBytes) throw std::runtime_error("file too large");
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(end));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A short read sets the fail bit, so a file that shrank after it was measured is refused.
  if (!in) throw std::runtime_error("cannot read the file");
  return bytes;
}

}  // namespace

ImagePtr load_image(const std::filesystem::path& path) {
  try {
    const RgbaPicture picture = decode_png(read_file(path));
    auto image = std::make_shared<Image>();
    for (int size : kIconSizes) image->pixmaps.push_back(scale_to_pixmap(picture, size));
    // render stays unset, so other sizes are later scaled from these pixmaps.
    return image;
  } catch (const std::exception& e) {
    throw std::runtime_error("cannot load image " + path.string() + ": " + e.what());
  }
}

}  // namespace tolvek::platform
