/*
 * Reads a PNG file through the Windows Imaging Component into an Image of premultiplied BGRA
 * pixels at the picture's own size. Stream, decoder, frame and converter form a chain, each
 * reading from the one before, and the final copy pulls the pixels through it. load_image wraps
 * the decoding and puts the file's path into the error message.
 */
#include <stdexcept>
#include <string>

#include "platform/windows/com_scope.hpp"
#include "platform/windows/image.hpp"
#include "platform/windows/wic.hpp"
#include "platform/windows/wide_text.hpp"

namespace tolvek::platform {

namespace {

// Icons are tiny; a larger picture is a wrong file, and refusing it keeps a
// bad file from taking gigabytes.
constexpr UINT kLargestSide = 1024;

Image decode_png(const std::filesystem::path& path) {
  // Declared before the COM pointers so that it is destroyed after they have released their
  // objects.
  const ComScope com;
  const auto factory = wic_factory();

  ComPtr<IWICStream> stream;
  check(factory->CreateStream(&stream), "cannot create a file stream");
  check(stream->InitializeFromFilename(path.c_str(), GENERIC_READ), "cannot open the file");

  // The PNG decoder alone: a file of another format under a .png name is refused.
  ComPtr<IWICBitmapDecoder> decoder;
  check(factory->CreateDecoder(GUID_ContainerFormatPng, nullptr, &decoder),
        "no PNG decoder available");
  check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnLoad), "not a PNG image");
  ComPtr<IWICBitmapFrameDecode> frame;
  check(decoder->GetFrame(0, &frame), "cannot read the image");

  UINT width = 0;
  UINT height = 0;
  check(frame->GetSize(&width, &height), "cannot read the image size");
  if (width == 0 || height == 0) {
    throw std::runtime_error("the image is empty");
  }
  if (width > kLargestSide || height > kLargestSide) {
    throw std::runtime_error("the image is too large for an icon (" + std::to_string(width) + "x" +
                             std::to_string(height) + ")");
  }

  ComPtr<IWICFormatConverter> converter;
  check(factory->CreateFormatConverter(&converter), "cannot create a pixel converter");
  check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone,
                              nullptr, 0.0, WICBitmapPaletteTypeCustom),
        "cannot convert the image's pixels");

  Image image;
  image.width = width;
  image.height = height;
  // Four bytes a pixel with no row padding. The side limit keeps the sums within UINT: 1024 by
  // 1024 gives a stride of 4096 and 4194304 bytes.
  const UINT stride = width * 4;
  image.pixels.resize(static_cast<std::size_t>(stride) * height);
  // The null rectangle asks for the whole picture. Damaged pixel data may only show up here, after
  // the header was read without error.
  check(converter->CopyPixels(nullptr, stride, static_cast<UINT>(image.pixels.size()),
                              image.pixels.data()),
        "cannot decode the image");
  return image;
}

}  // namespace

ImagePtr load_image(const std::filesystem::path& path) {
  try {
    return std::make_shared<const Image>(decode_png(path));
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot load image " + narrow(path.native()) + ": " + error.what());
  }
}

}  // namespace tolvek::platform
