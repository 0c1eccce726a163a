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
#include "platform/webdav/curl_transport.h"
#include "platform/webdav/shared_setting.h"
#include "platform/webdav/webdav_file_system.h"

namespace rimo {
namespace {

// How the flow on the game thread ended, with the message of a failure that
// could not be shown on the screen.
struct FlowEnd {
  RunEnd end = RunEnd::ended;
  std::optional<std::string> unshownFailure;
};

FlowEnd playFlow(const EditionSettings& settings, Console& console) {
  try {
    CarriedState state;
    return {runFlow(settings, state, console), std::nullopt};
  } catch (const ProgramClosed&) {
    return {};
  } catch (const Failure& failure) {
    return {RunEnd::failed, std::string(failure.what()) + " in " + failure.where()};
  } catch (const std::exception& error) {
    return {RunEnd::failed, std::string(error.what())};
  } catch (...) {
    return {RunEnd::failed, std::string("Unknown failure")};
  }
}

}  // namespace

int runProgram(const EditionSettings& settings) {
  auto platform = std::make_unique<SdlPlatform>(std::string(settings.windowTitle));
  std::unique_ptr<FileSystem> ownFiles = makeCurrentDirectoryFileSystem();
  // With a shared folder set, the list is the class's; the own files keep
  // what cannot be sent.
  const std::optional<std::string> sharedUrl = sharedScoresUrl();
  std::unique_ptr<HttpTransport> transport;
  std::unique_ptr<FileSystem> sharedFiles;
  if (sharedUrl) {
    transport = makeCurlTransport();
    WebDavOptions options{*sharedUrl};
    options.ownFiles = ownFiles.get();
    sharedFiles = makeWebDavFileSystem(*transport, options);
  }
  FlowEnd flowEnd;
  {
    Console console(*platform, sharedFiles ? *sharedFiles : *ownFiles);
    std::thread game([&] {
      flowEnd = playFlow(settings, console);
      platform->endEventLoop();
    });
    platform->runEventLoop();
    game.join();
    // The audio device pulls from the console's speaker: it goes first.
    platform->closeDevices();
  }
  // With no screen to show it on, a failure goes to standard error.
  if (flowEnd.unshownFailure) std::cerr << *flowEnd.unshownFailure << '\n';
  // A failure, shown or not, is not reported as success.
  return flowEnd.end == RunEnd::failed ? kFailureExitStatus : 0;
}

}  // namespace rimo
