#include "editions/run_program.h"

#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include "console/console.h"
#include "files/posix/posix_file_system.h"
#include "files/webdav/curl_transport.h"
#include "files/webdav/fallback_log.h"
#include "files/webdav/shared_setting.h"
#include "files/webdav/webdav_file_system.h"
#include "platform/sdl/sdl_platform.h"

namespace rimo {

int runProgram(const EditionSettings& settings) {
  auto platform = std::make_unique<SdlPlatform>(std::string(settings.windowTitle));
  std::unique_ptr<FileSystem> ownFiles = makeCurrentDirectoryFileSystem();
  // With a shared folder set, the list is the class's; the own files keep
  // what cannot be sent.
  const std::optional<std::string> sharedUrl = sharedScoresUrl();
  std::unique_ptr<HttpTransport> transport;
  std::unique_ptr<FileSystem> sharedFiles;
  if (sharedUrl) {
    transport = makeCurlTransport(sharedScoresTls());
    WebDavOptions options{*sharedUrl};
    options.ownFiles = ownFiles.get();
    options.jitterSeed = std::random_device{}();
    // The program's name, as the score file's is.
    const std::string_view file = settings.scoreFileName;
    options.reportFallback = makeFallbackLog(std::string(file.substr(0, file.find('.'))));
    sharedFiles = makeWebDavFileSystem(*transport, options);
  }
  ProgramEnd end;
  {
    Console console(*platform, sharedFiles ? *sharedFiles : *ownFiles);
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
