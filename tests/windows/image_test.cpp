/*
 * Checks the way from an image file, or from a drawing function, to a Windows icon. Test PNGs are
 * written with the system's encoder, loaded, made into icons, and the icons' pixels are read back
 * through GDI for comparison. Alpha changes form on the way: straight in the file, premultiplied
 * in the loaded image, straight again in the icon. Files that can't be used must fail with a
 * message naming the file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/windows/com_scope.hpp"
#include "platform/windows/image.hpp"
#include "platform/windows/wic.hpp"
#include "test_support.hpp"

namespace tolvek::platform {
namespace {

namespace fs = std::filesystem;
using testing::program_folder;
using testing::ScratchFolder;

// Writes a PNG of straight-alpha BGRA pixels with the system's own encoder.
void write_png(const fs::path& path, UINT width, UINT height, std::vector<std::uint8_t> bgra) {
  // Declared before the COM pointers, so that it is destroyed after them: they must be released
  // while COM is still initialised.
  const ComScope com;
  const auto factory = wic_factory();
  ComPtr<IWICStream> stream;
  check(factory->CreateStream(&stream), "stream");
  check(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE), "open");
  ComPtr<IWICBitmapEncoder> encoder;
  check(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder), "encoder");
  check(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache), "initialise");
  ComPtr<IWICBitmapFrameEncode> frame;
  check(encoder->CreateNewFrame(&frame, nullptr), "frame");
  check(frame->Initialize(nullptr), "frame initialise");
  check(frame->SetSize(width, height), "size");
  // SetPixelFormat writes back the format the encoder will really use. If that were another one,
  // the bytes below would be taken for something else, hence the check.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  check(frame->SetPixelFormat(&format), "format");
  ASSERT_TRUE(IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA));
  // The second argument is the length of a row in bytes, four to a pixel with no padding.
  check(frame->WritePixels(height, width * 4, static_cast<UINT>(bgra.size()), bgra.data()),
        "pixels");
  // The frame must be committed before the encoder, which finishes the file.
  check(frame->Commit(), "commit frame");
  check(encoder->Commit(), "commit");
}

// The icon's colour pixels, as BGRA rows top to bottom.
std::vector<std::uint8_t> icon_pixels(HICON icon, int* size) {
  ICONINFO info = {};
  // GetIconInfo makes new copies of both bitmaps, which belong to the caller; they are deleted at
  // the end of this function.
  EXPECT_TRUE(GetIconInfo(icon, &info));
  BITMAP bitmap = {};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  *size = bitmap.bmWidth;
  BITMAPINFO request = {};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = bitmap.bmWidth;
  // A negative height asks for the rows from top to bottom; a positive one would give the bottom
  // row first. At 32 bits a pixel the rows need no padding, so the buffer is width * height * 4.
  request.bmiHeader.biHeight = -bitmap.bmHeight;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = 32;
  request.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &request,
            DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

// Turns the outcome into text for the tests to search. Success gives a text that holds no file
// name, so a load that should have failed fails the check.
std::string load_failure(const fs::path& path) {
  try {
    load_image(path);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "no failure";
}

TEST(Image, EveryIconOfTheProgramLoadsAndBecomesAnIconOfTheRequestedSize) {
  for (const char* name : {"grey", "green", "greenyellow", "yellow", "orange", "red"}) {
    SCOPED_TRACE(name);
    const ImagePtr image = load_image(program_folder() / (std::string(name) + ".png"));
    ASSERT_NE(image, nullptr);
    EXPECT_GT(image->width, 0u);
    EXPECT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 4);
    // 100, 125, 150 and 200 percent scaling.
    for (const int wanted : {16, 20, 24, 32}) {
      const UniqueIcon icon = make_icon(*image, wanted);
      ASSERT_NE(icon, nullptr);
      int size = 0;
      icon_pixels(icon.get(), &size);
      EXPECT_EQ(size, wanted);
    }
  }
}

TEST(Image, KeepsPixelsPremultipliedAndGivesTheIconStraightAlpha) {
  const ScratchFolder folder(L"image");
  const fs::path png = folder.path() / L"half.png";
  // BGRA: opaque blue, half-transparent red, transparent, opaque white.
  write_png(png, 2, 2, {255, 0, 0, 255, 0, 0, 200, 128, 0, 0, 0, 0, 255, 255, 255, 255});

  const ImagePtr image = load_image(png);
  ASSERT_EQ(image->width, 2u);
  ASSERT_EQ(image->height, 2u);
  // Pixel n starts at byte 4n, in the order blue, green, red, alpha. This is the second pixel's
  // alpha, and the next line is its red.
  EXPECT_EQ(image->pixels[4 + 3], 128);
  EXPECT_NEAR(image->pixels[4 + 2], 100, 1);  // 200 * 128 / 255

  const UniqueIcon icon = make_icon(*image, 2);  // same size: no resampling
  int size = 0;
  const auto pixels = icon_pixels(icon.get(), &size);
  ASSERT_EQ(size, 2);
  EXPECT_EQ(pixels[0], 255);           // blue stays blue
  // Going back loses a little: 100 * 255 / 128 is 199, not 200, hence the tolerance.
  EXPECT_NEAR(pixels[4 + 2], 200, 2);  // red back to straight alpha
  EXPECT_EQ(pixels[4 + 3], 128);
  EXPECT_EQ(pixels[8 + 3], 0);
  EXPECT_EQ(pixels[12 + 0], 255);
}

// A drawn image is drawn at the icon's size, straight RGBA turned to BGRA.
TEST(Image, DrawnImagesAreDrawnAtEachSizeAsked) {
  // Filled by the drawing function through a reference, so it is declared before the image that
  // holds the function.
  std::vector<int> asked;
  const ImagePtr image = image_from_pixels([&asked](int size) {
    asked.push_back(size);
    RgbaImage picture{size, size, {}};
    // Only the first pixel is transparent. That gives one place to check alpha 0, and its
    // neighbour to check the colour order: 10, 20, 30 must come back as 30, 20, 10.
    for (int i = 0; i < size * size; ++i) {
      picture.pixels.insert(picture.pixels.end(),
                            {10, 20, 30, i == 0 ? std::uint8_t{0} : std::uint8_t{255}});
    }
    return picture;
  });
  for (const int wanted : {16, 24}) {
    const UniqueIcon icon = make_icon(*image, wanted);
    int size = 0;
    const auto pixels = icon_pixels(icon.get(), &size);
    ASSERT_EQ(size, wanted);
    EXPECT_EQ(pixels[3], 0);
    EXPECT_EQ((std::vector<int>{pixels[4], pixels[5], pixels[6], pixels[7]}),
              (std::vector<int>{30, 20, 10, 255}));
  }
  // One drawing for each icon at exactly its size, and none when the image was created.
  EXPECT_EQ(asked, (std::vector<int>{16, 24}));
}

TEST(Image, MissingCorruptOrOversizedFilesFailNamingTheFileAndTheReason) {
  const ScratchFolder folder(L"image");
  const fs::path missing = folder.path() / L"no_such.png";
  EXPECT_NE(load_failure(missing).find("no_such.png"), std::string::npos);

  const fs::path corrupt = folder.path() / L"corrupt.png";
  // The eight signature bytes are right and what follows is not, so the file starts like a PNG but
  // can't be decoded.
  std::ofstream(corrupt, std::ios::binary) << "\x89PNG\r\n\x1a\n this is not the rest of a PNG";
  const std::string corrupt_failure = load_failure(corrupt);
  EXPECT_NE(corrupt_failure.find("corrupt.png"), std::string::npos);
  EXPECT_NE(corrupt_failure.find(": "), std::string::npos) << corrupt_failure;

  const fs::path huge = folder.path() / L"huge.png";
  // A valid PNG, so it is its 4000 pixel width and not damage that must be reported. It takes only
  // 16000 bytes of pixels.
  write_png(huge, 4000, 1, std::vector<std::uint8_t>(4000 * 4, 255));
  const std::string huge_failure = load_failure(huge);
  EXPECT_NE(huge_failure.find("huge.png"), std::string::npos);
  EXPECT_NE(huge_failure.find("too large"), std::string::npos) << huge_failure;
}

}  // namespace
}  // namespace tolvek::platform
