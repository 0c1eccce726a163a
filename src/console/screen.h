// The 640x480, 16-colour screen with its 80x30 text grid of 8x16 cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/frame.h"
#include "console/platform.h"

namespace rimo {

inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 30;
inline constexpr int kCellWidth = 8;
inline constexpr int kCellHeight = 16;
// Rows 1..29 scroll on a line end; row 30 stays put.
inline constexpr int kWindowBottomRow = 29;

class Screen {
 public:
  explicit Screen(Platform& platform);

  // Every drawing operation below shows its result through
  // Platform::presentFrame once it is complete, never half done. Nothing is
  // shown before enterGraphicsMode has opened the display.

  // All pixels colour 0, cursor to row 1, column 1; the text colour stays.
  void clear();
  // Opens the 640x480 picture, all colour 0, text colour 15, cursor home.
  // Does nothing when already in the mode. Failure 5 when no display can
  // show the picture.
  void enterGraphicsMode();
  // Failure 5 outside 0..15.
  void setColour(int colour);
  // Failure 5 for a row outside 1..30 or a column outside 1..80.
  void placeCursor(int row, int column);
  // Texts are code page 437 bytes; every byte, 0x00..0x1F too, is a glyph.
  void writeText(std::string_view text);
  void writeLine(std::string_view text);
  void writeNumber(float value);
  // Corners in any order, both included; clipped to the screen. Failure 5
  // for a colour outside 0..15.
  void drawBox(int x1, int y1, int x2, int y2, int colour);
  void fillBox(int x1, int y1, int x2, int y2, int colour);
  // Tells the platform what the screen drawn is (the page's keys, its
  // screen reader's line); draws nothing.
  void describe(const ScreenDescription& description) { platform_.describeScreen(description); }

  const Frame& frame() const { return frame_; }
  int cursorRow() const { return cursorRow_; }
  // 81 when the last character went into column 80.
  int cursorColumn() const { return cursorColumn_; }
  int colour() const { return colour_; }

 private:
  void putText(std::string_view text);
  void lineEnd();
  void drawGlyph(unsigned char byte);
  void scrollWindow();
  // Sets a rectangle given with x1 <= x2 and y1 <= y2, clipped.
  void paintRectangle(int x1, int y1, int x2, int y2, std::uint8_t colour);
  void markChanged(int firstY, int lastY);
  void presentChanges();

  Platform& platform_;
  Frame frame_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int colour_ = kWhite;
  bool graphicsMode_ = false;
  // Pixel rows changed by the operation under way; none while first > last.
  int changedFirstY_ = kScreenHeight;
  int changedLastY_ = -1;
};

// The text form of a number: sign position, at most 7 significant digits
// (rounded half up on the exact value), one trailing space. 120 gives
// " 120 ", 12345678 gives " 1.234568E+07 ".
std::string numberText(float value);

}  // namespace rimo
