// The console services the game uses, on one platform.
#pragma once

#include "console/clock.h"
#include "console/file_system.h"
#include "console/keyboard.h"
#include "console/platform.h"
#include "console/screen.h"
#include "console/speaker.h"

namespace rimo {

struct Console {
  Console(Platform& platform, FileSystem& fileSystem)
      : screen(platform),
        keyboard(platform),
        clock(platform),
        speaker(platform),
        files(fileSystem) {
    platform.connectKeys(keyboard);
    platform.connectSound(speaker);
  }

  Screen screen;
  Keyboard keyboard;
  Clock clock;
  Speaker speaker;
  FileSystem& files;
};

}  // namespace rimo
