#include "platform/sdl/window_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace rimo {
namespace {

TEST(WindowPictureTest, LargestWholeScaleThatFits) {
  struct Case {
    int width, height, scale;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {640, 480, 1},   {1279, 959, 1},  {1280, 959, 1}, {1280, 960, 2},
      {1920, 1040, 2}, {1920, 1080, 2}, {2560, 1440, 3}, {3840, 2160, 4},
      {1280, 480, 1},  {600, 400, 1},   {0, 0, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(wholeScaleThatFits(c.width, c.height), c.scale) << c.width << "x" << c.height;
  }
}

TEST(WindowPictureTest, PictureIsCentred) {
  EXPECT_EQ(centredPicture(640, 480), (PictureRect{0, 0, 640, 480}));
  EXPECT_EQ(centredPicture(1920, 1080), (PictureRect{320, 60, 1280, 960}));
  EXPECT_EQ(centredPicture(1281, 963), (PictureRect{0, 1, 1280, 960}));
  // Too small for the picture: its middle shows unscaled.
  EXPECT_EQ(centredPicture(600, 400), (PictureRect{-20, -40, 640, 480}));
}

TEST(WindowPictureTest, OnlyTheGivenRowsAreConverted) {
  Frame frame{};
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i)
    frame[i] = static_cast<std::uint8_t>(i % 16);
  std::vector<std::uint32_t> argb(frame.size(), 0x12345678u);
  paletteRowsToArgb(frame, 10, 11, argb);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * kScreenWidth + x;
      const Rgb c = kPalette[frame[i]];
      const std::uint32_t expected =
          (y == 10 || y == 11) ? 0xFF000000u | (c.r << 16) | (c.g << 8) | c.b : 0x12345678u;
      ASSERT_EQ(argb[i], expected) << "x " << x << " y " << y;
    }
  }
}

}  // namespace
}  // namespace rimo
