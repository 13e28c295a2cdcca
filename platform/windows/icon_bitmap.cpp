/*
 * Makes square GDI icons and menu bitmaps from an Image. pixels_at supplies BGRA pixels, either
 * drawn by the image's render function (straight alpha) or scaled by WIC from its stored pixels
 * (premultiplied). Icons need the first form and menu bitmaps the second, so make_icon and
 * make_menu_bitmap each convert just the kind that doesn't fit before colour_bitmap copies the
 * pixels into a GDI bitmap. Failures are thrown as exceptions.
 */
#include <stdexcept>

#include "platform/windows/com_scope.hpp"
#include "platform/windows/hresult_text.hpp"
#include "platform/windows/image.hpp"
#include "platform/windows/wic.hpp"

namespace tolvek::platform {

namespace {

// Scaling works on premultiplied pixels, so transparent pixels don't bleed
// their colour into the edges.
std::vector<std::uint8_t> scaled_pixels(const Image& image, UINT size) {
  // Declared before the WIC pointers so that it is destroyed after them: they must be released
  // while COM is still initialised on this thread.
  const ComScope com;
  const auto factory = wic_factory();
  ComPtr<IWICBitmap> source;
  check(factory->CreateBitmapFromMemory(image.width, image.height, GUID_WICPixelFormat32bppPBGRA,
                                        image.width * 4, static_cast<UINT>(image.pixels.size()),
                                        const_cast<BYTE*>(image.pixels.data()), &source),
        "cannot hold the image");
  ComPtr<IWICBitmapScaler> scaler;
  check(factory->CreateBitmapScaler(&scaler), "cannot create a scaler");
  // Both sides become `size` whatever the source's proportions, so an image that isn't square is
  // stretched.
  check(scaler->Initialize(source.Get(), size, size, WICBitmapInterpolationModeFant),
        "cannot scale the image");
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(size) * size * 4);
  check(scaler->CopyPixels(nullptr, size * 4, static_cast<UINT>(pixels.size()), pixels.data()),
        "cannot scale the image");
  return pixels;
}

// Icons take straight (not premultiplied) alpha, as in .ico files.
void unpremultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    // Alpha 0 would divide by zero, and at 255 both forms are the same.
    if (alpha == 0 || alpha == 255) {
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding half of alpha rounds to the nearest value: 64 at alpha 128 gives (16320 + 64) / 128
      // = 128. A colour larger than its alpha would come out above 255, so it is capped.
      const unsigned value = (pixels[i + c] * 255u + alpha / 2) / alpha;
      pixels[i + c] = static_cast<std::uint8_t>(value > 255 ? 255 : value);
    }
  }
}

// Drawn pictures are straight RGBA, as icons take them, only in BGRA order.
std::vector<std::uint8_t> drawn_pixels(const Image& image, int size) {
  const RgbaImage picture = image.render(size);
  // colour_bitmap copies the whole vector into a bitmap of size x size, so a larger picture would
  // write past its end and a smaller one leave rows unfilled.
  if (picture.width != size || picture.height != size ||
      picture.pixels.size() != static_cast<std::size_t>(size) * size * 4) {
    throw std::runtime_error("the drawn image has the wrong size");
  }
  std::vector<std::uint8_t> pixels(picture.pixels.size());
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    pixels[i] = picture.pixels[i + 2];
    pixels[i + 1] = picture.pixels[i + 1];
    pixels[i + 2] = picture.pixels[i];
    pixels[i + 3] = picture.pixels[i + 3];
  }
  return pixels;
}

UniqueBitmap colour_bitmap(const std::vector<std::uint8_t>& pixels, int size) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // rows top to bottom, as decoded
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!bitmap || bits == nullptr) {
    throw std::runtime_error("cannot create the icon's bitmap: " + last_error_text());
  }
  // Rows of 32-bit pixels need no padding, so the vector matches the bitmap's memory byte for
  // byte. That memory belongs to the bitmap and goes with it.
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
  GdiFlush();
  return bitmap;
}

void premultiply(std::vector<std::uint8_t>& pixels) {
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned alpha = pixels[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      // Adding 127 rounds to the nearest value: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
      // Alpha itself stays as it is.
      pixels[i + c] = static_cast<std::uint8_t>((pixels[i + c] * alpha + 127) / 255);
    }
  }
}

// The image's pixels at `size`, BGRA: straight alpha where it is drawn,
// premultiplied where it is decoded.
std::vector<std::uint8_t> pixels_at(const Image& image, int size) {
  // Checked before any size arithmetic: at the upper limit the buffer takes 1024 * 1024 * 4 =
  // 4194304 bytes, well within int and UINT.
  if (size <= 0 || size > 1024) {
    throw std::runtime_error("icon size out of range: " + std::to_string(size));
  }
  if (image.render) {
    return drawn_pixels(image, size);
  }
  // The scaler is told the buffer's dimensions separately from its length, so the two must agree
  // before WIC reads it.
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    throw std::runtime_error("the image holds no pixels");
  }
  return scaled_pixels(image, static_cast<UINT>(size));
}

}  // namespace

UniqueBitmap make_menu_bitmap(const Image& image, int size) {
  std::vector<std::uint8_t> pixels = pixels_at(image, size);
  if (image.render) {
    premultiply(pixels);
  }
  return colour_bitmap(pixels, size);
}

UniqueIcon make_icon(const Image& image, int size) {
  std::vector<std::uint8_t> pixels = pixels_at(image, size);
  if (!image.render) {
    unpremultiply(pixels);
  }
  const UniqueBitmap colour = colour_bitmap(pixels, size);
  // With a 32-bit colour bitmap the alpha channel decides; the mask only
  // has to exist.
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((size + 15) / 16) * 2 * size,
                                            0);
  // CreateBitmap expects each row padded to 16 bits: at size 20 a row takes two words, 4 bytes,
  // and the mask 80 bytes.
  const UniqueBitmap mask(CreateBitmap(size, size, 1, 1, mask_bits.data()));
  if (!mask) {
    throw std::runtime_error("cannot create the icon's mask: " + last_error_text());
  }
  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmMask = mask.get();
  info.hbmColor = colour.get();
  UniqueIcon icon(CreateIconIndirect(&info));  // copies both bitmaps
  if (!icon) {
    throw std::runtime_error("cannot create the icon: " + last_error_text());
  }
  return icon;
}

}  // namespace tolvek::platform
