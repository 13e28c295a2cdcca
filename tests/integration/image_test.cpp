// PNG files to icon pixmaps.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "platform/linux/images/images.hpp"
#include "tests/e2e/harness/bus_harness.hpp"

namespace tolvek::testing {
namespace {

namespace fs = std::filesystem;
using Argb = std::array<std::uint8_t, 4>;

platform::RgbaPicture picture_of(int width, int height,
                                 const std::function<Argb(int x, int y)>& argb_at) {
  platform::RgbaPicture picture{width, height, {}};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Argb p = argb_at(x, y);
      // The callback gives alpha first, but the picture stores red, green, blue, alpha, so p[0]
      // goes last. Pixels are appended row by row from y = 0.
      picture.pixels.insert(picture.pixels.end(), {p[1], p[2], p[3], p[0]});
    }
  }
  return picture;
}

Argb pixel(const platform::Pixmap& pixmap, int x, int y) {
  // Rows follow each other without padding, four bytes to a pixel: in a 16 px wide pixmap, (3, 2)
  // starts at (2 * 16 + 3) * 4 = 140.
  const std::size_t at = (static_cast<std::size_t>(y) * pixmap.width + x) * 4;
  return {pixmap.argb[at], pixmap.argb[at + 1], pixmap.argb[at + 2], pixmap.argb[at + 3]};
}

class ImageLoading : public ::testing::Test {
 protected:
  fs::path save(const std::string& name, const platform::RgbaPicture& picture) {
    const fs::path path = dir_.path() / name;
    write_png(path, picture);
    return path;
  }
  // Gives the message of the error, or an empty string when the image loads. An exception of
  // another type is not caught here and fails the test.
  std::string failure_of(const fs::path& path) {
    try {
      platform::load_image(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
  TempDir dir_;
};

TEST_F(ImageLoading, GivesEverySizeInArgbByteOrder) {
  // A 5 x 5 picture has to be enlarged even for the 16 px icon. With one colour throughout,
  // blending neighbours must give that same colour in each pixel, up to the borders.
  const auto image = platform::load_image(save("solid.png", picture_of(5, 5, [](int, int) {
                                                 return Argb{255, 10, 20, 30};
                                               })));
  // An assertion that stops the test, because the loop uses the same index for both lists.
  ASSERT_EQ(image->pixmaps.size(), std::size(platform::kIconSizes));
  for (std::size_t i = 0; i < image->pixmaps.size(); ++i) {
    const auto& pixmap = image->pixmaps[i];
    EXPECT_EQ(pixmap.width, platform::kIconSizes[i]);
    EXPECT_EQ(pixmap.height, platform::kIconSizes[i]);
    ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(pixmap.width * pixmap.height * 4));
    for (int y = 0; y < pixmap.height; ++y) {
      for (int x = 0; x < pixmap.width; ++x)
        ASSERT_EQ(pixel(pixmap, x, y), (Argb{255, 10, 20, 30}));
    }
  }
  // Other tests here take front() as the 16 px pixmap and back() as the 64 px one, and their
  // expected numbers depend on it.
  EXPECT_EQ(image->pixmaps.front().width, 16);
  EXPECT_EQ(image->pixmaps.back().width, 64);
}

TEST_F(ImageLoading, AveragesAreasWithoutDarkeningTransparentEdges) {
  // Opaque red and fully transparent black columns, halved to 64 px: half
  // covered, but still pure red where it shows.
  const auto image =
      platform::load_image(save("stripes.png", picture_of(128, 128, [](int x, int) {
                                  // Each pixel at 64 px covers two columns, one red and one clear.
                                  // Alpha is 255 / 2 = 127.5, rounded to 128. Red is weighted by
                                  // alpha, (255 * 255 + 0 * 0) / 255 = 255; a plain average would
                                  // darken it to about 128.
                                  return x % 2 ? Argb{0, 0, 0, 0} : Argb{255, 255, 0, 0};
                                })));
  const auto& big = image->pixmaps.back();
  EXPECT_EQ(pixel(big, 10, 10), (Argb{128, 255, 0, 0}));
  // At 16 px a pixel covers 8 x 8 source pixels, four columns of each kind, so the result is the
  // same.
  EXPECT_EQ(pixel(image->pixmaps.front(), 3, 3), (Argb{128, 255, 0, 0}));
}

// A picture already at the size asked for comes out as area averaging of
// single pixels gives it: the same colours, none where it is clear.
TEST_F(ImageLoading, APictureAtItsSizeKeepsItsPixels) {
  const auto argb_at = [](int x, int y) {
    // Alpha varies from pixel to pixel and is 0 at some that still have a colour: at (5, 53) it is
    // 185 + 583 = 768, which is 0 modulo 256, while red is 35.
    const auto a = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
    return Argb{a, static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 5),
                static_cast<std::uint8_t>(x ^ y)};
  };
  for (const int size : platform::kIconSizes) {
    SCOPED_TRACE(size);
    // Scaled directly, without a PNG file between, so a difference can only come from the scaling.
    const auto pixmap = platform::scale_to_pixmap(picture_of(size, size, argb_at), size);
    ASSERT_EQ(pixmap.argb.size(), static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
      for (int x = 0; x < size; ++x) {
        const Argb want = argb_at(x, y);
        // A clear pixel must come out as four zero bytes, whatever colour it had; the others must
        // match exactly, with no rounding loss at low alpha.
        ASSERT_EQ(pixel(pixmap, x, y), want[0] ? want : Argb{}) << x << "," << y;
      }
    }
  }
}

TEST_F(ImageLoading, KeepsTheAspectRatioCentred) {
  // Scaling by 16 / 64 makes the picture 16 x 8, which leaves (16 - 8) / 2 = 4 clear rows above
  // and below. Rows 4 to 11 hold the picture, so the checks sit on both sides of each border.
  const auto image = platform::load_image(save("wide.png", picture_of(64, 32, [](int, int) {
                                                 return Argb{255, 0, 0, 255};
                                               })));
  const auto& small = image->pixmaps.front();  // 16 x 16, content 16 x 8
  EXPECT_EQ(pixel(small, 8, 3)[0], 0);
  EXPECT_EQ(pixel(small, 8, 4), (Argb{255, 0, 0, 255}));
  EXPECT_EQ(pixel(small, 8, 11), (Argb{255, 0, 0, 255}));
  EXPECT_EQ(pixel(small, 8, 12)[0], 0);
}

TEST_F(ImageLoading, RefusesBadFilesWithTheFileAndTheReason) {
  const fs::path good = save(
      "good.png", picture_of(8, 8, [](int x, int y) {
        return Argb{255, static_cast<std::uint8_t>(x * 30), static_cast<std::uint8_t>(y * 30), 7};
      }));
  const std::string bytes = read_file(good);
  // Half of a valid file: it starts as a proper PNG and then breaks off.
  write_file(dir_.path() / "truncated.png", bytes.substr(0, bytes.size() / 2));
  std::string corrupt = bytes;
  // The XOR is with a value other than 0, so the byte is sure to change while the file keeps its
  // length.
  corrupt[bytes.size() / 2] ^= 0x55;
  write_file(dir_.path() / "corrupt.png", corrupt);
  write_file(dir_.path() / "text.png", "not an image at all");
  write_file(dir_.path() / "empty.png", "");
  // An undamaged PNG with only 1100 pixels, far fewer than the 128 x 128 picture loaded above, so
  // it is refused for its shape and not for its pixel count.
  save("huge.png", picture_of(1100, 1, [](int, int) { return Argb{255, 1, 2, 3}; }));

  // Nothing writes missing.png, so it stands for a file that does not exist.
  for (const char* name :
       {"missing.png", "truncated.png", "corrupt.png", "text.png", "empty.png", "huge.png"}) {
    const std::string message = failure_of(dir_.path() / name);
    EXPECT_NE(message.find(name), std::string::npos) << name << ": " << message;
    // The file's name and, after it, why.
    EXPECT_GT(message.size(), message.find(name) + std::string(name).size() + 2) << message;
  }
  // The file that the damaged copies were made from does load, so their failures come from the
  // damage.
  EXPECT_EQ(failure_of(good), "");
}

}  // namespace
}  // namespace tolvek::testing
