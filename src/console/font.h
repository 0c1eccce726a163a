// The VGA 8x16 glyphs, generated at build time from the system console font.
#pragma once

#include <array>
#include <cstdint>

namespace rimo {

inline constexpr int kGlyphCount = 256;
inline constexpr int kGlyphHeight = 16;

// Row r (top to bottom) of the glyph of code page 437 byte b is
// kFont8x16[b * 16 + r]; the most significant bit is the leftmost pixel.
extern const std::array<std::uint8_t, kGlyphCount * kGlyphHeight> kFont8x16;

}  // namespace rimo
