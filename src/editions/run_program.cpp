#include "editions/run_program.h"

#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "console/console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/sdl/sdl_platform.h"

namespace rimo {

int runProgram(const EditionSettings& settings) {
  auto platform = std::make_unique<SdlPlatform>(std::string(settings.windowTitle));
  std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  ProgramEnd end;
  {
    Console console(*platform, *files);
    std::thread game([&] {
      end = playFlow(settings, console);
      platform->endEventLoop();
    });
    platform->runEventLoop();
    game.join();
    // The audio device pulls from the console's speaker: it goes first.
    platform->closeDevices();
  }
  if (end.unshownFailure) std::cerr << *end.unshownFailure << '\n';
  return end.exitStatus;
}

}  // namespace rimo
