#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "console/failure.h"
#include "console/font.h"
#include "platform/headless/headless_platform.h"
#include "support/golden.h"

namespace rimo {
namespace {

using test::expectMatchesGolden;

// Records what each operation presents.
class RecordingPlatform : public HeadlessPlatform {
 public:
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override {
    HeadlessPlatform::presentFrame(frame, firstRow, lastRow);
    presented.emplace_back(firstRow, lastRow);
  }
  std::vector<std::pair<int, int>> presented;
};

int pixel(const Frame& frame, int x, int y) { return frame[y * kScreenWidth + x]; }

// The pixels a glyph of this colour gives its cell.
bool cellShows(const Frame& frame, int row, int column, unsigned char byte, int colour) {
  for (int y = 0; y < kCellHeight; ++y) {
    for (int x = 0; x < kCellWidth; ++x) {
      const bool ink = (kFont8x16[byte * kGlyphHeight + y] & (0x80 >> x)) != 0;
      const int actual = pixel(frame, (column - 1) * kCellWidth + x, (row - 1) * kCellHeight + y);
      if (actual != (ink ? colour : 0)) return false;
    }
  }
  return true;
}

::testing::AssertionResult cellsShow(const Frame& frame, int row, int column,
                                     const std::string& text, int colour) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int c = column + static_cast<int>(i);
    if (!cellShows(frame, row, c, static_cast<unsigned char>(text[i]), colour)) {
      return ::testing::AssertionFailure()
             << "row " << row << ", column " << c << " does not show '" << text[i] << "' in colour "
             << colour;
    }
  }
  return ::testing::AssertionSuccess();
}

std::size_t pixelsOfColour(const Frame& frame, int colour) {
  return static_cast<std::size_t>(std::count(frame.begin(), frame.end(), colour));
}

std::string bytesOf(int count, char first = 'a') {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

class ScreenTest : public ::testing::Test {
 protected:
  ScreenTest() {
    screen.clear();
    screen.enterGraphicsMode();
    platform.presented.clear();
  }

  void expectCursorAt(int row, int column) {
    EXPECT_EQ(screen.cursorRow(), row);
    EXPECT_EQ(screen.cursorColumn(), column);
  }

  RecordingPlatform platform;
  Screen screen{platform};
};

TEST(ScreenModeTest, EnteringTheModeGivesABlackScreenWhiteTextAndTheCursorHome) {
  RecordingPlatform fresh;
  Screen other(fresh);
  other.setColour(3);
  other.placeCursor(7, 9);
  other.writeText("x");
  other.enterGraphicsMode();
  EXPECT_EQ(pixelsOfColour(other.frame(), 0), other.frame().size());
  EXPECT_EQ(other.colour(), 15);
  EXPECT_EQ(other.cursorRow(), 1);
  EXPECT_EQ(other.cursorColumn(), 1);
  // Nothing is shown before the display is open, the whole picture after.
  EXPECT_EQ(fresh.presented, (std::vector<std::pair<int, int>>{{0, 479}}));
}

TEST_F(ScreenTest, EnteringTheModeAgainChangesNothing) {
  screen.setColour(12);
  screen.placeCursor(10, 20);
  screen.writeText("abc");
  const Frame before = screen.frame();
  platform.presented.clear();
  screen.enterGraphicsMode();
  EXPECT_EQ(screen.frame(), before);
  EXPECT_EQ(screen.colour(), 12);
  expectCursorAt(10, 23);
  EXPECT_TRUE(platform.presented.empty());
}

TEST(ScreenModeTest, ADisplayThatCannotShowThePictureIsFailure5) {
  HeadlessPlatform platform;
  platform.failDisplay();
  Screen screen(platform);
  try {
    screen.enterGraphicsMode();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::illegalFunctionCall);
    EXPECT_STREQ(failure.what(), "Illegal function call");
    EXPECT_EQ(failure.where(), "enterGraphicsMode");
  }
  EXPECT_EQ(platform.framesPresented(), 0);
}

TEST_F(ScreenTest, ArgumentsOutOfRangeAreFailure5AndChangeNothing) {
  screen.setColour(11);
  screen.placeCursor(4, 6);
  screen.writeText("q");
  const Frame before = screen.frame();
  platform.presented.clear();
  const std::pair<const char*, void (*)(Screen&)> cases[] = {
      {"setColour", [](Screen& s) { s.setColour(-1); }},
      {"setColour", [](Screen& s) { s.setColour(16); }},
      {"placeCursor", [](Screen& s) { s.placeCursor(0, 1); }},
      {"placeCursor", [](Screen& s) { s.placeCursor(31, 1); }},
      {"placeCursor", [](Screen& s) { s.placeCursor(1, 0); }},
      {"placeCursor", [](Screen& s) { s.placeCursor(1, 81); }},
      {"drawBox", [](Screen& s) { s.drawBox(0, 0, 10, 10, 16); }},
      {"drawBox", [](Screen& s) { s.drawBox(0, 0, 10, 10, -1); }},
      {"fillBox", [](Screen& s) { s.fillBox(0, 0, 10, 10, 16); }},
      {"fillBox", [](Screen& s) { s.fillBox(0, 0, 10, 10, -1); }},
  };
  for (const auto& [where, call] : cases) {
    try {
      call(screen);
      ADD_FAILURE() << where << ": no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::illegalFunctionCall) << where;
      EXPECT_EQ(failure.where(), where);
    }
  }
  EXPECT_EQ(screen.frame(), before);
  EXPECT_EQ(screen.colour(), 11);
  expectCursorAt(4, 7);
  EXPECT_TRUE(platform.presented.empty());
}

TEST_F(ScreenTest, TheLimitsOfEachRangeAreAccepted) {
  screen.setColour(0);
  screen.setColour(15);
  screen.placeCursor(30, 80);
  expectCursorAt(30, 80);
  screen.placeCursor(1, 1);
  screen.fillBox(0, 0, 0, 0, 0);
  screen.drawBox(0, 0, 0, 0, 15);
  EXPECT_EQ(pixel(screen.frame(), 0, 0), 15);
}

TEST_F(ScreenTest, AShorterNumberOverAnOldOneLeavesNoStrayDigit) {
  screen.placeCursor(5, 10);
  screen.writeNumber(100);
  screen.placeCursor(5, 10);
  screen.writeNumber(99);
  EXPECT_TRUE(cellsShow(screen.frame(), 5, 10, " 99  ", 15));
  expectCursorAt(6, 1);
}

TEST_F(ScreenTest, AGlyphReplacesGraphicsInItsWholeCell) {
  screen.fillBox(0, 0, 639, 479, 12);
  screen.setColour(14);
  screen.placeCursor(3, 4);
  screen.writeText("A ");
  EXPECT_TRUE(cellsShow(screen.frame(), 3, 4, "A ", 14));
  // Around the two cells the graphics stay.
  EXPECT_EQ(pixel(screen.frame(), 23, 32), 12);
  EXPECT_EQ(pixel(screen.frame(), 40, 32), 12);
  EXPECT_EQ(pixel(screen.frame(), 24, 31), 12);
  EXPECT_EQ(pixel(screen.frame(), 24, 48), 12);
}

TEST_F(ScreenTest, EveryByteIsAGlyphControlCodesToo) {
  screen.placeCursor(2, 1);
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  screen.writeText(all);
  for (int b = 0; b < 256; ++b) {
    EXPECT_TRUE(
        cellShows(screen.frame(), 2 + b / 80, 1 + b % 80, static_cast<unsigned char>(b), 15))
        << "byte " << b;
  }
  // The heart (3) is a visible symbol, byte 0 an empty cell.
  EXPECT_FALSE(cellShows(screen.frame(), 2, 4, 0, 15));
  EXPECT_TRUE(cellShows(screen.frame(), 2, 1, ' ', 15));
}

// Shapes fixed by code page 437, which the font must hold at these bytes.
TEST(Font, HoldsTheCodePage437ShapesAtTheirBytes) {
  const auto glyphRow = [](int byte, int row) { return kFont8x16[byte * kGlyphHeight + row]; };
  for (int row = 0; row < kGlyphHeight; ++row) {
    EXPECT_EQ(glyphRow(0xDB, row), 0xFF) << "full block";
    EXPECT_EQ(glyphRow(0xB3, row), 0x18) << "vertical line";
    EXPECT_EQ(glyphRow(' ', row), 0x00) << "space";
    EXPECT_EQ(glyphRow(0, row), 0x00) << "byte 0";
    EXPECT_EQ(glyphRow(0xDF, row) ^ glyphRow(0xDC, row), 0xFF) << "upper and lower half blocks";
  }
  // ä and ö are a and o with two dots above.
  for (const auto& [marked, plain] : {std::pair{0x84, 'a'}, {0x94, 'o'}}) {
    for (int row = 4; row < kGlyphHeight; ++row) {
      EXPECT_EQ(glyphRow(marked, row), glyphRow(plain, row)) << marked << " row " << row;
    }
    EXPECT_NE(glyphRow(marked, 2), glyphRow(plain, 2)) << marked;
  }
}

struct FitCase {
  int column;
  int length;
  int firstRow;  // where the text starts
  int firstColumn;
  int endRow;  // the cursor afterwards
  int endColumn;
};

TEST_F(ScreenTest, ATextThatDoesNotFitStartsOnTheNextRowAndALongOneWraps) {
  const FitCase cases[] = {
      {75, 10, 11, 1, 11, 11},  // 6 columns left: the next row
      {75, 6, 10, 75, 10, 81},  // fits exactly; the row is full
      {1, 85, 10, 1, 11, 6},    // longer than a row: wraps its last 5 bytes
      {1, 80, 10, 1, 10, 81},  {80, 1, 10, 80, 10, 81},
      {80, 2, 11, 1, 11, 3},   {40, 0, 10, 40, 10, 40},  // an empty text always fits
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "column " << c.column << ", " << c.length << " bytes");
    screen.clear();
    screen.placeCursor(10, c.column);
    const std::string text = bytesOf(c.length);
    screen.writeText(text);
    const int onFirstRow = std::min(c.length, 81 - c.firstColumn);
    EXPECT_TRUE(
        cellsShow(screen.frame(), c.firstRow, c.firstColumn, text.substr(0, onFirstRow), 15));
    EXPECT_TRUE(cellsShow(screen.frame(), c.firstRow + 1, 1, text.substr(onFirstRow), 15));
    expectCursorAt(c.endRow, c.endColumn);
    if (c.firstRow != 10) {
      EXPECT_TRUE(cellsShow(screen.frame(), 10, c.column, std::string(81 - c.column, ' '), 15));
    }
  }
}

TEST_F(ScreenTest, AFullRowFollowedByALineEndAdvancesOneRow) {
  screen.placeCursor(12, 5);
  const std::string text = bytesOf(76);
  screen.writeLine(text);
  EXPECT_TRUE(cellsShow(screen.frame(), 12, 5, text, 15));
  expectCursorAt(13, 1);
  screen.writeText("z");
  EXPECT_TRUE(cellsShow(screen.frame(), 13, 1, "z", 15));
}

TEST_F(ScreenTest, AnEmptyLineIsJustALineEnd) {
  screen.placeCursor(7, 33);
  const Frame before = screen.frame();
  screen.writeLine("");
  expectCursorAt(8, 1);
  EXPECT_EQ(screen.frame(), before);
}

// Distinct text on rows 1, 2, 28, 29 and 30.
void markRows(Screen& screen) {
  for (const int row : {1, 2, 28, 29, 30}) {
    screen.placeCursor(row, 3);
    screen.writeText("row " + std::to_string(row));
  }
}

bool pixelRowsEqual(const Frame& a, int firstA, const Frame& b, int firstB, int count) {
  return std::equal(a.begin() + firstA * kScreenWidth, a.begin() + (firstA + count) * kScreenWidth,
                    b.begin() + firstB * kScreenWidth);
}

TEST_F(ScreenTest, ALineEndAtTheBottomScrollsTheWindowAndRow30Stays) {
  for (const int row : {29, 30}) {
    SCOPED_TRACE(::testing::Message() << "line end on row " << row);
    screen.clear();
    markRows(screen);
    const Frame before = screen.frame();
    screen.placeCursor(row, 10);
    platform.presented.clear();
    screen.writeLine("");
    expectCursorAt(29, 1);
    const Frame& after = screen.frame();
    // Rows 2..29 are now rows 1..28, row 29 is blank, row 30 unchanged.
    EXPECT_TRUE(pixelRowsEqual(after, 0, before, 16, 28 * 16));
    EXPECT_TRUE(std::all_of(after.begin() + 28 * 16 * kScreenWidth,
                            after.begin() + 29 * 16 * kScreenWidth, [](int p) { return p == 0; }));
    EXPECT_TRUE(pixelRowsEqual(after, 29 * 16, before, 29 * 16, 16));
    EXPECT_TRUE(cellsShow(after, 1, 3, "row 2", 15));
    EXPECT_TRUE(cellsShow(after, 28, 3, "row 29", 15));
    EXPECT_TRUE(cellsShow(after, 30, 3, "row 30", 15));
    EXPECT_EQ(platform.presented, (std::vector<std::pair<int, int>>{{0, 463}}));
  }
}

TEST_F(ScreenTest, WritingOnRow30WrapsIntoTheWindowBottom) {
  screen.placeCursor(30, 78);
  screen.writeText("abcde");  // does not fit: line end first, scrolling
  EXPECT_TRUE(cellsShow(screen.frame(), 29, 1, "abcde", 15));
  EXPECT_TRUE(cellsShow(screen.frame(), 30, 78, "   ", 15));
  expectCursorAt(29, 6);
}

TEST_F(ScreenTest, ALineEndAboveTheBottomDoesNotScroll) {
  markRows(screen);
  const Frame before = screen.frame();
  screen.placeCursor(28, 1);
  screen.writeLine("");
  expectCursorAt(29, 1);
  EXPECT_EQ(screen.frame(), before);
}

TEST_F(ScreenTest, ClearKeepsTheTextColour) {
  screen.setColour(13);
  screen.placeCursor(20, 20);
  screen.writeText("old");
  screen.fillBox(5, 5, 50, 50, 4);
  screen.clear();
  EXPECT_EQ(pixelsOfColour(screen.frame(), 0), screen.frame().size());
  EXPECT_EQ(screen.colour(), 13);
  expectCursorAt(1, 1);
  screen.writeText("new");
  EXPECT_TRUE(cellsShow(screen.frame(), 1, 1, "new", 13));
}

struct Box {
  int x1, y1, x2, y2;
};

Frame drawn(void (Screen::*operation)(int, int, int, int, int), const Box& box) {
  HeadlessPlatform platform;
  Screen screen(platform);
  screen.enterGraphicsMode();
  (screen.*operation)(box.x1, box.y1, box.x2, box.y2, 12);
  return screen.frame();
}

TEST(ScreenBoxTest, CornersMayComeInAnyOrder) {
  const Box orders[] = {
      {130, 85, 420, 350}, {420, 350, 130, 85}, {130, 350, 420, 85}, {420, 85, 130, 350}};
  for (const auto operation : {&Screen::drawBox, &Screen::fillBox}) {
    const Frame first = drawn(operation, orders[0]);
    for (const Box& box : orders) EXPECT_EQ(drawn(operation, box), first);
  }
}

TEST(ScreenBoxTest, DrawBoxDrawsTheFourEdgesWithBothCornersIncluded) {
  const Frame frame = drawn(&Screen::drawBox, {130, 85, 420, 350});
  EXPECT_EQ(pixelsOfColour(frame, 12), std::size_t{2 * 291 + 2 * 264});
  for (const auto& [x, y] : {std::pair{130, 85},
                             {420, 85},
                             {130, 350},
                             {420, 350},
                             {275, 85},
                             {275, 350},
                             {130, 200},
                             {420, 200}}) {
    EXPECT_EQ(pixel(frame, x, y), 12) << x << "," << y;
  }
  for (const auto& [x, y] :
       {std::pair{129, 85}, {421, 85}, {130, 84}, {130, 351}, {131, 86}, {419, 349}}) {
    EXPECT_EQ(pixel(frame, x, y), 0) << x << "," << y;
  }
}

TEST(ScreenBoxTest, FillBoxFillsEveryPixelBetweenTheCorners) {
  const Frame frame = drawn(&Screen::fillBox, {131, 86, 419, 349});
  EXPECT_EQ(pixelsOfColour(frame, 12), std::size_t{289 * 264});
  EXPECT_EQ(pixel(frame, 131, 86), 12);
  EXPECT_EQ(pixel(frame, 419, 349), 12);
  EXPECT_EQ(pixel(frame, 130, 86), 0);
  EXPECT_EQ(pixel(frame, 419, 350), 0);
}

TEST(ScreenBoxTest, ABoxOnePixelWideIsALine) {
  for (const auto operation : {&Screen::drawBox, &Screen::fillBox}) {
    const Frame column = drawn(operation, {10, 20, 10, 40});
    EXPECT_EQ(pixelsOfColour(column, 12), 21u);
    EXPECT_EQ(pixel(column, 10, 20), 12);
    EXPECT_EQ(pixel(column, 10, 40), 12);
    const Frame row = drawn(operation, {30, 7, 5, 7});
    EXPECT_EQ(pixelsOfColour(row, 12), 26u);
    EXPECT_EQ(pixelsOfColour(drawn(operation, {3, 3, 3, 3}), 12), 1u);
  }
}

struct ClipCase {
  Box box;
  std::size_t drawBoxPixels;
  std::size_t fillBoxPixels;
};

TEST(ScreenBoxTest, PartsOutsideTheScreenAreNotDrawn) {
  const ClipCase cases[] = {
      {{-10, -10, 5, 5}, 6 + 6 - 1, 36},            // only the right and bottom edges show
      {{700, 10, 800, 20}, 0, 0},                   // wholly outside
      {{-5, -5, 700, 500}, 0, 640 * 480},           // every edge outside
      {{-5, 10, 700, 20}, 2 * 640, 640 * 11},       // only the rows
      {{600, 470, 639, 479}, 2 * 40 + 2 * 8, 400},  // touching the last pixel
      {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 0, 640 * 480},
      {{INT_MAX, INT_MAX, INT_MAX, INT_MAX}, 0, 0},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.box.x1 << "," << c.box.y1 << " " << c.box.x2 << "," << c.box.y2);
    EXPECT_EQ(pixelsOfColour(drawn(&Screen::drawBox, c.box), 12), c.drawBoxPixels);
    EXPECT_EQ(pixelsOfColour(drawn(&Screen::fillBox, c.box), 12), c.fillBoxPixels);
  }
}

TEST_F(ScreenTest, BoxesMoveNoCursorAndChangeNoColour) {
  screen.setColour(10);
  screen.placeCursor(8, 9);
  screen.drawBox(0, 0, 639, 479, 12);
  screen.fillBox(10, 10, 20, 20, 3);
  EXPECT_EQ(screen.colour(), 10);
  expectCursorAt(8, 9);
}

// The platform sees each operation once, complete, with the rows it changed.
TEST_F(ScreenTest, EachOperationIsPresentedOnceWithTheRowsItChanged) {
  using Rows = std::vector<std::pair<int, int>>;
  screen.placeCursor(5, 70);
  screen.setColour(14);
  EXPECT_EQ(platform.presented, Rows{});
  screen.writeNumber(1234);
  EXPECT_EQ(platform.presented, (Rows{{64, 79}}));
  screen.placeCursor(5, 78);
  screen.writeText("wrapped");  // 3 columns left: starts on row 6
  screen.placeCursor(7, 78);
  screen.writeText("abc");
  screen.placeCursor(1, 1);
  screen.writeText(bytesOf(85));
  screen.drawBox(130, 85, 420, 350, 12);
  screen.fillBox(-50, -50, -1, 10, 1);  // off screen: nothing changes
  screen.clear();
  screen.writeText("");
  EXPECT_EQ(platform.presented,
            (Rows{{64, 79}, {80, 95}, {96, 111}, {0, 31}, {85, 350}, {0, 479}}));
}

// Every glyph in a grid with its hex position, some Finnish text and line
// drawing; a person has checked the shapes in tests/golden/glyphs.png.
TEST_F(ScreenTest, AllGlyphsGolden) {
  constexpr int kColours[] = {15, 14, 10, 11, 13, 12, 7, 9};
  constexpr char kHex[] = "0123456789ABCDEF";
  screen.setColour(15);
  screen.placeCursor(1, 1);
  screen.writeText("Code page 437, 8x16:");
  screen.setColour(8);
  for (int low = 0; low < 16; ++low) {
    screen.placeCursor(3, 7 + 3 * low);
    screen.writeText(std::string(1, kHex[low]));
  }
  for (int high = 0; high < 16; ++high) {
    screen.setColour(8);
    screen.placeCursor(5 + high, 2);
    screen.writeText(std::string{kHex[high], 'x'});
    screen.setColour(kColours[high % 8]);
    for (int low = 0; low < 16; ++low) {
      screen.placeCursor(5 + high, 7 + 3 * low);
      screen.writeText(std::string(1, static_cast<char>(high * 16 + low)));
    }
  }
  screen.drawBox(44, 58, 419, 340, 12);
  screen.setColour(11);
  screen.placeCursor(23, 1);
  screen.writeLine("Pistem\x84\x84r\x84: \x8E \x99 \x94");
  screen.writeLine("\xC9\xCD\xCD\xBB \xDA\xC4\xC4\xBF \xB0\xB1\xB2\xDB\xDF\xDC");
  screen.writeLine("\xC8\xCD\xCD\xBC \xC0\xC4\xC4\xD9");
  screen.setColour(14);
  screen.placeCursor(30, 1);
  screen.writeText(numberText(12345678));
  expectMatchesGolden(screen.frame(), "glyphs");
}

}  // namespace
}  // namespace rimo
