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

// The standard 16-colour IBM palette in 8-bit values.
// clang-format off
inline constexpr std::array<Rgb, kPaletteSize> kPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};
// clang-format on
static_assert(kPalette.size() == 16);

}  // namespace rimo
