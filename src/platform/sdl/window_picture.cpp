#include "platform/sdl/window_picture.h"

#include <algorithm>

namespace rimo {

int wholeScaleThatFits(int width, int height) {
  return std::max(1, std::min(width / kScreenWidth, height / kScreenHeight));
}

PictureRect centredPicture(int outputWidth, int outputHeight) {
  const int scale = wholeScaleThatFits(outputWidth, outputHeight);
  const int width = kScreenWidth * scale;
  const int height = kScreenHeight * scale;
  return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};
}

}  // namespace rimo
