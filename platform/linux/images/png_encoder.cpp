/*
 * Encodes an R,G,B,A picture to PNG in memory through libspng. The first error is carried along in
 * one variable, skips the remaining steps and ends in a single throw.
 */
#include <spng.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

std::vector<std::uint8_t> encode_png(const RgbaPicture& picture) {
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) throw std::runtime_error("cannot encode a PNG: out of memory");
  // Has the library collect the output in its own memory; spng_get_png_buffer() depends on this.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(picture.width);
  ihdr.height = static_cast<std::uint32_t>(picture.height);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int error = spng_set_ihdr(ctx.get(), &ihdr);
  if (!error) {
    // SPNG_FMT_PNG says the pixels already have the layout set in the header, so they are not
    // converted. SPNG_ENCODE_FINALIZE completes the file with its end chunk.
    error = spng_encode_image(ctx.get(), picture.pixels.data(), picture.pixels.size(), SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE);
  }
  std::size_t length = 0;
  void* buffer = error ? nullptr : spng_get_png_buffer(ctx.get(), &length, &error);
  if (!buffer)
    throw std::runtime_error(std::string("cannot encode a PNG: ") + spng_strerror(error));
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  std::vector<std::uint8_t> png(bytes, bytes + length);
  // spng_get_png_buffer() hands the buffer to the caller, and it comes from malloc, so it is
  // copied and then released with free().
  std::free(buffer);
  return png;
}

}  // namespace tolvek::platform
