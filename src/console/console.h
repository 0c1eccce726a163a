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
  // `ownFileSystem`: the player's own files when `fileSystem` is a folder
  // shared with others, such as a class's folder on a server.
  Console(Platform& platform, FileSystem& fileSystem, FileSystem* ownFileSystem = nullptr)
      : screen(platform),
        keyboard(platform),
        clock(platform),
        speaker(platform),
        files(fileSystem),
        ownFiles(ownFileSystem) {
    platform.connectKeys(keyboard);
    platform.connectSound(speaker);
  }

  Screen screen;
  Keyboard keyboard;
  Clock clock;
  Speaker speaker;
  FileSystem& files;
  // Null unless `files` is shared: then a save that cannot reach it goes
  // here and waits to be sent, and the list shows these when it must.
  FileSystem* ownFiles;
};

}  // namespace rimo
