// The palette picture on its way to a screen: which pixel rows changed, and
// the rows as the screen's 32-bit pixels. Shared by the desktop and the
// browser.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "console/frame.h"

namespace rimo {

// Pixel rows [first, last]; none when first > last.
struct RowRange {
  int first = kScreenHeight;
  int last = -1;

  bool empty() const { return first > last; }
  // The smallest range that holds both.
  void include(RowRange rows) {
    first = std::min(first, rows.first);
    last = std::max(last, rows.last);
  }
  friend bool operator==(const RowRange&, const RowRange&) = default;
};

// `rows` without the rows at either end that `frame` and `shown` hold alike:
// the running game rewrites the same numbers on every pass, and unchanged
// rows cost no upload.
RowRange changedRows(const Frame& shown, const Frame& frame, RowRange rows);
void copyRows(const Frame& from, Frame& to, RowRange rows);

// The 16 colours as 32-bit pixels, opaque, with red, green and blue at these
// bit positions.
using PackedPalette = std::array<std::uint32_t, kPaletteSize>;
constexpr PackedPalette packedPalette(int redShift, int greenShift, int blueShift) {
  const int alphaShift = 48 - redShift - greenShift - blueShift;
  PackedPalette packed{};
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb c = kPalette[i];
    packed[i] = (0xFFu << alphaShift) | (std::uint32_t{c.r} << redShift) |
                (std::uint32_t{c.g} << greenShift) | (std::uint32_t{c.b} << blueShift);
  }
  return packed;
}

// 0xAARRGGBB words, as SDL's ARGB8888.
inline constexpr PackedPalette kArgbPalette = packedPalette(16, 8, 0);
// The bytes R, G, B, A in memory on a little-endian machine, as a canvas's.
inline constexpr PackedPalette kRgbaBytesPalette = packedPalette(0, 8, 16);
static_assert(kArgbPalette[kWhite] == 0xFFFFFFFF && kArgbPalette[kYellow] == 0xFFFFFF55 &&
              kArgbPalette[6] == 0xFFAA5500 && kRgbaBytesPalette[6] == 0xFF0055AA &&
              kArgbPalette[kBlack] == 0xFF000000);

// Rows of `frame` into the same rows of `pixels` (one word per pixel of the
// whole picture).
void paletteRowsToPixels(const Frame& frame, RowRange rows, const PackedPalette& palette,
                         std::span<std::uint32_t> pixels);

}  // namespace rimo
