// Pictures captured from a program's real window: the 640x480 picture is
// shown at the largest whole scale that fits, centred on black. These read
// such a capture back into palette indices so that it can be compared with a
// golden pixel for pixel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "console/frame.h"

namespace rimo::test {

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row
};

// Reads a PNG of any colour type, or a binary PPM (P6, 8 bits); throws
// std::runtime_error when the file is neither.
RgbImage readRgbImage(const std::filesystem::path& path);
// Writes it as an RGB PNG; throws std::runtime_error on failure.
void writeRgbImage(const RgbImage& image, const std::filesystem::path& path);

struct CapturedPicture {
  Frame frame{};
  int scale = 0;
  int left = 0;
  int top = 0;
};

// The picture inside a capture. Throws std::runtime_error naming the first
// fault: the capture is smaller than 640x480, a pixel is not a palette
// colour, the scale x scale block of one picture pixel is not of one colour,
// or the area around the picture is not black.
CapturedPicture pictureInCapture(const RgbImage& capture);

}  // namespace rimo::test
