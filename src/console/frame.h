// The 640x480 picture of 16-colour palette indices, and the palette.
#pragma once

#include <array>
#include <cstdint>

namespace rimo {

inline constexpr int kScreenWidth = 640;
inline constexpr int kScreenHeight = 480;
inline constexpr int kPaletteSize = 16;

// One palette index (0..15) per pixel, row by row from the top left.
using Frame = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

struct Rgb {
  std::uint8_t r, g, b;
};

// The standard 16-colour IBM palette in 8-bit values: the CGA colours the VGA
// BIOS loads for mode 12h (levels 0x00, 0x55, 0xAA, 0xFF; colour 6 brown).
// clang-format off
inline constexpr std::array<Rgb, kPaletteSize> kPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};
// clang-format on

// The palette's colours by their IBM names, for the ones the game names.
inline constexpr int kBlack = 0;
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kLightMagenta = 13;
inline constexpr int kYellow = 14;
inline constexpr int kWhite = 15;

namespace palette {

constexpr bool sameRgb(const Rgb& a, const Rgb& b) {
  return a.r == b.r && a.g == b.g && a.b == b.b;
}

// Colours 8..15 are 0..7 with 0x55 added to each level; brown (6) is dark
// yellow with its green halved, as IBM's colour monitor showed it.
constexpr bool brightIsDimPlus85() {
  for (int i = 0; i < 8; ++i) {
    const Rgb dim = i == 6 ? Rgb{170, 170, 0} : kPalette[i];
    const Rgb bright = kPalette[i + 8];
    if (!sameRgb(bright,
                 {static_cast<std::uint8_t>(dim.r + 85), static_cast<std::uint8_t>(dim.g + 85),
                  static_cast<std::uint8_t>(dim.b + 85)})) {
      return false;
    }
  }
  return true;
}

}  // namespace palette

static_assert(palette::brightIsDimPlus85());
static_assert(palette::sameRgb(kPalette[kBlack], {0, 0, 0}) &&
              palette::sameRgb(kPalette[6], {170, 85, 0}) &&
              palette::sameRgb(kPalette[kYellow], {255, 255, 85}) &&
              palette::sameRgb(kPalette[kWhite], {255, 255, 255}));

}  // namespace rimo
