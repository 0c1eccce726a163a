#include "console/screen.h"

#include <algorithm>
#include <cstring>

#include "console/failure.h"
#include "console/font.h"

namespace rimo {
namespace {

constexpr int kBackgroundColour = kBlack;
constexpr int kModeTextColour = kWhite;
// Column 81: the last character went into column 80.
constexpr int kFullRowColumn = kTextColumns + 1;
constexpr int kWindowPixelRows = kWindowBottomRow * kCellHeight;

void requireColour(int colour, const char* operation) {
  if (colour < 0 || colour >= kPaletteSize) {
    throw Failure(FailureNumber::illegalFunctionCall, operation);
  }
}

}  // namespace

Screen::Screen(Platform& platform) : platform_(platform) {}

void Screen::clear() {
  frame_.fill(kBackgroundColour);
  cursorRow_ = 1;
  cursorColumn_ = 1;
  markChanged(0, kScreenHeight - 1);
  presentChanges();
}

void Screen::enterGraphicsMode() {
  if (graphicsMode_) return;
  if (!platform_.openDisplay()) {
    throw Failure(FailureNumber::illegalFunctionCall, "enterGraphicsMode");
  }
  graphicsMode_ = true;
  colour_ = kModeTextColour;
  clear();
}

void Screen::setColour(int colour) {
  requireColour(colour, "setColour");
  colour_ = colour;
}

void Screen::placeCursor(int row, int column) {
  if (row < 1 || row > kTextRows || column < 1 || column > kTextColumns) {
    throw Failure(FailureNumber::illegalFunctionCall, "placeCursor");
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Screen::writeText(std::string_view text) {
  putText(text);
  presentChanges();
}

void Screen::writeLine(std::string_view text) {
  putText(text);
  lineEnd();
  presentChanges();
}

void Screen::writeNumber(float value) { writeLine(numberText(value)); }

void Screen::drawBox(int x1, int y1, int x2, int y2, int colour) {
  requireColour(colour, "drawBox");
  const auto [left, right] = std::minmax(x1, x2);
  const auto [top, bottom] = std::minmax(y1, y2);
  const auto index = static_cast<std::uint8_t>(colour);
  paintRectangle(left, top, right, top, index);
  paintRectangle(left, bottom, right, bottom, index);
  paintRectangle(left, top, left, bottom, index);
  paintRectangle(right, top, right, bottom, index);
  presentChanges();
}

void Screen::fillBox(int x1, int y1, int x2, int y2, int colour) {
  requireColour(colour, "fillBox");
  const auto [left, right] = std::minmax(x1, x2);
  const auto [top, bottom] = std::minmax(y1, y2);
  paintRectangle(left, top, right, bottom, static_cast<std::uint8_t>(colour));
  presentChanges();
}

void Screen::putText(std::string_view text) {
  const auto columnsLeft = static_cast<std::size_t>(kTextColumns - (cursorColumn_ - 1));
  // An item that does not fit on the rest of the row starts on the next one.
  if (text.size() > columnsLeft && cursorColumn_ != 1) lineEnd();
  for (const char byte : text) {
    if (cursorColumn_ == kFullRowColumn) lineEnd();
    drawGlyph(static_cast<unsigned char>(byte));
    ++cursorColumn_;
  }
}

void Screen::lineEnd() {
  cursorColumn_ = 1;
  if (cursorRow_ >= kWindowBottomRow) {
    scrollWindow();
    cursorRow_ = kWindowBottomRow;
  } else {
    ++cursorRow_;
  }
}

// Paints the whole cell, so that a glyph also wipes graphics and longer
// text that were there before.
void Screen::drawGlyph(unsigned char byte) {
  const int left = (cursorColumn_ - 1) * kCellWidth;
  const int top = (cursorRow_ - 1) * kCellHeight;
  const auto ink = static_cast<std::uint8_t>(colour_);
  const std::uint8_t* glyphRows = &kFont8x16[byte * kGlyphHeight];
  for (int row = 0; row < kCellHeight; ++row) {
    std::uint8_t* pixel = &frame_[(top + row) * kScreenWidth + left];
    const unsigned bits = glyphRows[row];
    for (int x = 0; x < kCellWidth; ++x) {
      pixel[x] = (bits & (0x80u >> x)) != 0 ? ink : kBackgroundColour;
    }
  }
  markChanged(top, top + kCellHeight - 1);
}

// Rows 1..29 move up one row; row 30 is outside the window and stays.
void Screen::scrollWindow() {
  constexpr std::size_t kRowBytes = std::size_t{kScreenWidth} * kCellHeight;
  std::memmove(frame_.data(), frame_.data() + kRowBytes, kRowBytes * (kWindowBottomRow - 1));
  std::fill_n(frame_.data() + kRowBytes * (kWindowBottomRow - 1), kRowBytes, kBackgroundColour);
  markChanged(0, kWindowPixelRows - 1);
}

void Screen::paintRectangle(int x1, int y1, int x2, int y2, std::uint8_t colour) {
  if (x2 < 0 || y2 < 0 || x1 >= kScreenWidth || y1 >= kScreenHeight) return;
  const int left = std::max(x1, 0);
  const int right = std::min(x2, kScreenWidth - 1);
  const int top = std::max(y1, 0);
  const int bottom = std::min(y2, kScreenHeight - 1);
  for (int y = top; y <= bottom; ++y) {
    std::fill_n(&frame_[y * kScreenWidth + left], right - left + 1, colour);
  }
  markChanged(top, bottom);
}

void Screen::markChanged(int firstY, int lastY) {
  changedFirstY_ = std::min(changedFirstY_, firstY);
  changedLastY_ = std::max(changedLastY_, lastY);
}

void Screen::presentChanges() {
  if (graphicsMode_ && changedFirstY_ <= changedLastY_) {
    platform_.presentFrame(frame_, changedFirstY_, changedLastY_);
  }
  changedFirstY_ = kScreenHeight;
  changedLastY_ = -1;
}

}  // namespace rimo
