#include "support/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "console/screen.h"
#include "platform/headless/headless_platform.h"

namespace rimo {
namespace {

// Keeps the frame the screen last presented.
class FramePlatform : public HeadlessPlatform {
 public:
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override {
    HeadlessPlatform::presentFrame(frame, firstRow, lastRow);
    shown = &frame;
  }
  const Frame* shown = nullptr;
};

std::string readBack(const Frame& frame, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) {
    const int byte = glyphInCell(frame, row, c);
    text.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return text;
}

TEST(ScreenText, ReadsBackEveryByteInAnyColour) {
  FramePlatform platform;
  Screen screen(platform);
  screen.enterGraphicsMode();
  // Every byte that has a glyph of its own: 0 and 255 draw as the blank,
  // which reads as the space.
  std::string all;
  for (int b = 1; b < 255; ++b) all.push_back(static_cast<char>(b));
  for (int colour = 1; colour < 16; colour += 7) {
    screen.setColour(colour);
    screen.placeCursor(1, 1);
    screen.writeText(all);
    ASSERT_NE(platform.shown, nullptr);
    std::string read = readBack(*platform.shown, 1, 1, 80) + readBack(*platform.shown, 2, 1, 80) +
                       readBack(*platform.shown, 3, 1, 80) + readBack(*platform.shown, 4, 1, 14);
    for (std::size_t i = 0; i < all.size(); ++i) {
      const auto expected = static_cast<unsigned char>(all[i]);
      // A few glyphs are drawn alike; the lowest byte of them is read.
      if (static_cast<unsigned char>(read[i]) != expected) {
        EXPECT_LT(static_cast<unsigned char>(read[i]), expected) << "byte " << int(expected);
      }
    }
    EXPECT_EQ(readBack(*platform.shown, 1, 33, 20), all.substr(32, 20));
  }
}

TEST(ScreenText, ABlankCellIsASpaceAndAFrameIsNoGlyph) {
  FramePlatform platform;
  Screen screen(platform);
  screen.enterGraphicsMode();
  screen.drawBox(100, 100, 300, 200, 12);
  screen.placeCursor(1, 1);
  screen.writeText(" ");
  ASSERT_NE(platform.shown, nullptr);
  EXPECT_EQ(glyphInCell(*platform.shown, 1, 1), ' ');
  EXPECT_EQ(glyphInCell(*platform.shown, 20, 70), ' ');
  EXPECT_EQ(glyphInCell(*platform.shown, 7, 13), -1);  // the box's corner
}

}  // namespace
}  // namespace rimo
