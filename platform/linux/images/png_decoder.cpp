/*
 * Decodes PNG bytes to 8-bit R,G,B,A through libspng. Limits are set on the context before it gets
 * the data, then the header gives the dimensions and the library the buffer size. Each step goes
 * through check(), so the first error leaves by exception and the context is freed on the way out.
 */
#include <spng.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "platform/linux/images/images.hpp"

namespace tolvek::platform {

namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

void check(int result) {
  if (result != 0) throw std::runtime_error(spng_strerror(result));
}

}  // namespace

RgbaPicture decode_png(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<spng_ctx, ContextFree> ctx(spng_ctx_new(0));
  if (!ctx) throw std::runtime_error("out of memory");
  check(spng_set_image_limits(ctx.get(), kMaxImageSide, kMaxImageSide));
  // Text and other ancillary chunks are of no use to an icon; cap what they may cost.
  check(spng_set_chunk_limits(ctx.get(), 1u << 20, 4u << 20));
  check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()));

  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr));
  std::size_t size = 0;
  check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size));

  RgbaPicture picture;
  // The limits set above keep both sides at 1024 or less, so they fit an int.
  picture.width = static_cast<int>(ihdr.width);
  picture.height = static_cast<int>(ihdr.height);
  picture.pixels.resize(size);
  // SPNG_DECODE_TRNS applies a tRNS chunk, so pictures that state transparency that way get it in
  // their alpha bytes.
  check(
      spng_decode_image(ctx.get(), picture.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
  return picture;
}

}  // namespace tolvek::platform
