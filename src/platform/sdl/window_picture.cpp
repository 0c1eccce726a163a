#include "platform/sdl/window_picture.h"

#include <algorithm>
#include <array>

namespace rimo {
namespace {

constexpr std::array<std::uint32_t, kPaletteSize> argbPalette() {
  std::array<std::uint32_t, kPaletteSize> argb{};
  for (int i = 0; i < kPaletteSize; ++i) {
    const Rgb c = kPalette[i];
    argb[i] = 0xFF000000u | (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
  }
  return argb;
}

constexpr std::array<std::uint32_t, kPaletteSize> kArgbPalette = argbPalette();

}  // namespace

int wholeScaleThatFits(int width, int height) {
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

PictureRect centredPicture(int outputWidth, int outputHeight) {
  const int scale = wholeScaleThatFits(outputWidth, outputHeight);
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

void paletteRowsToArgb(const Frame& frame, int firstRow, int lastRow,
                       std::span<std::uint32_t> argb) {
  const std::size_t begin = static_cast<std::size_t>(firstRow) * kScreenWidth;
  const std::size_t end = static_cast<std::size_t>(lastRow + 1) * kScreenWidth;
  for (std::size_t i = begin; i < end; ++i) argb[i] = kArgbPalette[frame[i] & 0x0F];
}

}  // namespace rimo
