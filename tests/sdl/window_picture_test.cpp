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

}  // namespace
}  // namespace rimo
