// The picture's changed rows and its conversion to the screens' pixels, as
// the desktop and the browser share them.
#include "platform/shared/picture_rows.h"

#include <gtest/gtest.h>

#include <vector>

namespace rimo {
namespace {

Frame numberedFrame() {
  Frame frame{};
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i)
    frame[i] = static_cast<std::uint8_t>(i % 16);
  return frame;
}

TEST(PictureRows, OnlyTheGivenRowsAreConvertedInEitherLayout) {
  const Frame frame = numberedFrame();
  struct Case {
    const PackedPalette& palette;
    int redShift, greenShift, blueShift;
  };
  for (const Case& c : {Case{kArgbPalette, 16, 8, 0}, Case{kRgbaBytesPalette, 0, 8, 16}}) {
    std::vector<std::uint32_t> pixels(frame.size(), 0x12345678u);
    paletteRowsToPixels(frame, {10, 11}, c.palette, pixels);
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * kScreenWidth + x;
        const Rgb rgb = kPalette[frame[i]];
        const std::uint32_t expected = (y == 10 || y == 11)
                                           ? 0xFF000000u | (rgb.r << c.redShift) |
                                                 (rgb.g << c.greenShift) | (rgb.b << c.blueShift)
                                           : 0x12345678u;
        ASSERT_EQ(pixels[i], expected) << "x " << x << " y " << y << " red at " << c.redShift;
      }
    }
  }
}

TEST(PictureRows, ChangedRowsLeaveOutTheUnchangedEnds) {
  const Frame shown{};
  struct Case {
    std::vector<int> changed;  // rows that differ
    RowRange asked, expected;
  };
  const std::vector<Case> cases = {
      {{}, {0, 479}, {0, -1}},           // nothing differs: empty
      {{100}, {0, 479}, {100, 100}},     // one row
      {{5, 300}, {0, 479}, {5, 300}},    // the rows between two changes stay
      {{5, 300}, {6, 479}, {300, 300}},  // only the rows asked about are looked at
      {{0, 479}, {-3, 600}, {0, 479}},   // clamped to the picture
      {{200}, {201, 479}, {479, 478}},   // none of those asked differs
  };
  for (const Case& c : cases) {
    Frame frame{};
    for (int row : c.changed) frame[static_cast<std::size_t>(row) * kScreenWidth + 7] = 3;
    const RowRange rows = changedRows(shown, frame, c.asked);
    EXPECT_EQ(rows.empty(), c.expected.empty()) << c.asked.first << ".." << c.asked.last;
    if (!c.expected.empty()) {
      EXPECT_EQ(rows, c.expected) << c.asked.first << ".." << c.asked.last;
    }
  }
}

TEST(PictureRows, CopiesOnlyTheRowsGivenAndRangesGrowToHoldBoth) {
  const Frame from = numberedFrame();
  Frame to{};
  copyRows(from, to, {2, 3});
  EXPECT_EQ(changedRows(to, from, {0, 479}), (RowRange{0, 479}));
  EXPECT_TRUE(changedRows(to, from, {2, 3}).empty());
  EXPECT_EQ(changedRows(to, from, {2, 4}), (RowRange{4, 4}));
  RowRange pending;
  EXPECT_TRUE(pending.empty());
  pending.include({7, 9});
  pending.include({3, 4});
  EXPECT_EQ(pending, (RowRange{3, 9}));
}

}  // namespace
}  // namespace rimo
