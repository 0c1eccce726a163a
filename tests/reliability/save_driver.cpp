// One save of the rimo edition in the current directory, as the program's
// save step makes it on the real files: `save_driver NAME SCORE`. Exit
// status 0 when saved, 1 with the failure's message when not.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "console/console.h"
#include "console/file_system.h"
#include "editions/editions.h"
#include "game/flow.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/posix_file_system.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s NAME SCORE\n", argv[0]);
    return 2;
  }
  rimo::HeadlessPlatform platform;
  const std::unique_ptr<rimo::FileSystem> files = rimo::makeCurrentDirectoryFileSystem();
  rimo::Console console(platform, *files);
  rimo::CarriedState state{false, argv[1], std::strtof(argv[2], nullptr)};
  try {
    rimo::saveScore(rimo::kRimoSettings, state, console);
  } catch (const rimo::Failure& failure) {
    std::fprintf(stderr, "%s in %s\n", failure.what(), failure.where().c_str());
    return 1;
  }
  return 0;
}
