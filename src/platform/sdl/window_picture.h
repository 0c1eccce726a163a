// How the 640x480 palette picture is laid out in a window.
#pragma once

#include "console/frame.h"

namespace rimo {

struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The largest whole factor by which the picture fits in width x height; at
// least 1, so that a too small area shows the picture's middle unscaled.
int wholeScaleThatFits(int width, int height);

// The picture at that scale, centred in an output of the given size.
PictureRect centredPicture(int outputWidth, int outputHeight);

}  // namespace rimo
