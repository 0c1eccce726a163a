// Reading the picture back out of a capture of the real window, as the
// end-to-end tests do: found at its whole scale, centred on black, and
// refused when it is blurred, offset or off the palette.
#include "support/window_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "support/golden.h"
#include "support/headless_game.h"

namespace rimo::test {
namespace {

// Neighbours in a row differ by one or two palette steps, because i * 13 / 7 grows by 1 or 2 per
// pixel, so a picture read back one column off cannot equal this frame.
Frame pattern() {
  Frame frame{};
  for (std::size_t i = 0; i < frame.size(); ++i)
    frame[i] = static_cast<std::uint8_t>((i * 13 / 7 + i / kScreenWidth) % kPaletteSize);
  return frame;
}

// Pixels are stored row by row, three bytes each with no padding: in a 1280-wide image (101, 101)
// starts at byte (101 * 1280 + 101) * 3 = 388143. Nothing checks the range, so callers must pass
// coordinates inside the image.
void setPixel(RgbImage& image, int x, int y, Rgb colour) {
  std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
}

// The frame as a window of width x height shows it: scaled by whole pixels
// and centred on black.
RgbImage shown(const Frame& frame, int width, int height, int scale) {
  RgbImage image{width, height, std::vector<std::uint8_t>(std::size_t{3} * width * height, 0)};
  // Integer division leaves an odd spare pixel on the right or bottom: 1001 rows at scale 2 give
  // (1001 - 960) / 2 = 20 above and 21 below. The scaled picture must fit, or these turn negative
  // and the writes miss the buffer.
  const int left = (width - kScreenWidth * scale) / 2;
  const int top = (height - kScreenHeight * scale) / 2;
  for (int y = 0; y < kScreenHeight * scale; ++y)
    for (int x = 0; x < kScreenWidth * scale; ++x)
      setPixel(image, left + x, top + y,
               kPalette[frame[static_cast<std::size_t>(y / scale) * kScreenWidth + x / scale]]);
  return image;
}

// An empty result means the capture was accepted; exceptions other than std::runtime_error pass
// through and fail the test.
std::string faultOf(const RgbImage& image) {
  try {
    pictureInCapture(image);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "";
}

TEST(WindowCapture, FindsThePictureAtItsScaleAndOffset) {
  struct Case {
    int width, height, scale, left, top;
  };
  const Frame frame = pattern();
  for (const Case c :
       {Case{1280, 960, 2, 0, 0}, Case{1920, 1080, 2, 320, 60}, Case{640, 480, 1, 0, 0},
        Case{1921, 1441, 3, 0, 0}, Case{1300, 1001, 2, 10, 20}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const CapturedPicture picture = pictureInCapture(shown(frame, c.width, c.height, c.scale));
    EXPECT_EQ(picture.scale, c.scale);
    EXPECT_EQ(picture.left, c.left);
    EXPECT_EQ(picture.top, c.top);
    EXPECT_TRUE(picture.frame == frame);
  }
}

TEST(WindowCapture, RefusesACaptureThatIsNotTheCleanPicture) {
  const Frame frame = pattern();
  RgbImage blurred = shown(frame, 1280, 960, 2);
  setPixel(blurred, 100, 50, {1, 2, 3});
  EXPECT_NE(faultOf(blurred).find("not a palette colour"), std::string::npos) << faultOf(blurred);

  RgbImage uneven = shown(frame, 1280, 960, 2);
  const Rgb other = kPalette[(frame[50 * kScreenWidth + 50] + 1) % kPaletteSize];
  // At scale 2 with no border, frame pixel (50, 50) covers columns and rows 100 to 101, so this
  // changes one corner of its block, and to a palette colour, leaving unevenness as the fault.
  setPixel(uneven, 101, 101, other);
  EXPECT_NE(faultOf(uneven).find("not one colour"), std::string::npos) << faultOf(uneven);

  RgbImage offset = shown(frame, 1920, 1080, 2);
  // The picture starts at column (1920 - 1280) / 2 = 320, so column 319 is the last one of the
  // left border.
  setPixel(offset, 319, 500, kPalette[7]);
  EXPECT_NE(faultOf(offset).find("not black"), std::string::npos) << faultOf(offset);

  const RgbImage small{639, 480, std::vector<std::uint8_t>(std::size_t{639} * 480 * 3, 0)};
  EXPECT_NE(faultOf(small).find("smaller"), std::string::npos) << faultOf(small);
}

TEST(WindowCapture, ReadsPngAndPpmCaptures) {
  TempDirectory directory;
  const Frame frame = pattern();
  writeFramePng(frame, directory.path() / "capture.png");
  const RgbImage png = readRgbImage(directory.path() / "capture.png");
  EXPECT_TRUE(pictureInCapture(png).frame == frame);

  const RgbImage image = shown(frame, 1280, 960, 2);
  std::ofstream ppm(directory.path() / "capture.ppm", std::ios::binary);
  ppm << "P6\n# from a window\n1280 960\n255\n";
  ppm.write(reinterpret_cast<const char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
  // The stream is still in scope, so it must be closed to flush the pixels before the file is
  // read.
  ppm.close();
  const RgbImage read = readRgbImage(directory.path() / "capture.ppm");
  EXPECT_EQ(read.width, 1280);
  EXPECT_EQ(read.height, 960);
  EXPECT_TRUE(read.rgb == image.rgb);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // read.
  std::ofstream(directory.path() / "junk.png") << "not an image";
  EXPECT_THROW(readRgbImage(directory.path() / "junk.png"), std::runtime_error);
}

}  // namespace
}  // namespace rimo::test
