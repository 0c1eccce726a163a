#include "support/screen_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "console/font.h"
#include "console/screen.h"

namespace rimo {
namespace {

using GlyphBits = std::array<std::uint8_t, kGlyphHeight>;

struct Glyph {
  GlyphBits bits;
  int byte;
};

// Every glyph of the font, sorted by its bits, for a search per cell.
const std::vector<Glyph>& glyphsByBits() {
  static const std::vector<Glyph> glyphs = [] {
    std::vector<Glyph> all;
    for (int b = 0; b < kGlyphCount; ++b) {
      Glyph glyph{{}, b};
      std::memcpy(glyph.bits.data(), kFont8x16.data() + b * kGlyphHeight, kGlyphHeight);
      all.push_back(glyph);
    }
    // Stable: of equal glyphs the lowest byte comes first.
    std::stable_sort(all.begin(), all.end(),
                     [](const Glyph& a, const Glyph& b) { return a.bits < b.bits; });
    return all;
  }();
  return glyphs;
}

}  // namespace

int glyphInCell(const Frame& frame, int row, int column) {
  GlyphBits bits{};
  bool blank = true;
  for (int y = 0; y < kGlyphHeight; ++y) {
    const std::uint8_t* pixels =
        frame.data() + static_cast<std::size_t>((row - 1) * kCellHeight + y) * kScreenWidth +
        (column - 1) * kCellWidth;
    for (int x = 0; x < kCellWidth; ++x) {
      if (pixels[x] == 0) continue;
      bits[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
      blank = false;
    }
  }
  if (blank) return ' ';
  const auto& glyphs = glyphsByBits();
  const auto found =
      std::lower_bound(glyphs.begin(), glyphs.end(), bits,
                       [](const Glyph& g, const GlyphBits& b) { return g.bits < b; });
  return found != glyphs.end() && found->bits == bits ? found->byte : -1;
}

}  // namespace rimo
