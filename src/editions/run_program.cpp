#include "editions/run_program.h"

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "console/console.h"
#include "platform/posix/posix_file_system.h"
#include "platform/sdl/sdl_platform.h"

namespace rimo {
namespace {

// The flow on the game thread; the message of whatever ended it early.
std::optional<std::string> playFlow(const EditionSettings& settings, Console& console) {
  try {
    CarriedState state;
    runFlow(settings, state, console);
  } catch (const ProgramClosed&) {
  } catch (const Failure& failure) {
    return std::string(failure.what()) + " in " + failure.where();
  } catch (const std::exception& error) {
    return std::string(error.what());
  } catch (...) {
    return std::string("Unknown failure");
  }
  return std::nullopt;
}

}  // namespace

int runProgram(const EditionSettings& settings) {
  auto platform = std::make_unique<SdlPlatform>(std::string(settings.windowTitle));
  std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  std::optional<std::string> failure;
  {
    Console console(*platform, *files);
    std::thread game([&] {
      failure = playFlow(settings, console);
      platform->endEventLoop();
    });
    platform->runEventLoop();
    game.join();
    // The audio device pulls from the console's speaker: it goes first.
    platform->closeDevices();
  }
  if (!failure) return 0;
  // With no screen to show it on, a failure goes to standard error and is not
  // reported as success.
  std::cerr << *failure << '\n';
  return 1;
}

}  // namespace rimo
