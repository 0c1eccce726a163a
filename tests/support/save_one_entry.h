// The save drivers' one save: NAME with SCORE into `files`, as the
// program's save step makes it. Exit status 0 when saved, and the lines the
// list then shows under its window on standard output (code page 437); 1
// with the failure's message on standard error when not. Header-only, so that the
// drivers need none of the tests' libraries.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/failure.h"
#include "console/file_system.h"
#include "editions/editions.h"
#include "game/flow.h"
#include "game/shared_scores.h"
#include "platform/headless/headless_platform.h"

namespace rimo::test {

inline int saveOneEntry(FileSystem& files, bool vukerimo, const char* name, const char* score) {
  HeadlessPlatform platform;
  Console console(platform, files);
  CarriedState state{false, name, std::strtof(score, nullptr)};
  try {
    saveScore(vukerimo ? kVukerimoSettings : kRimoSettings, state, console);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s in %s\n", failure.what(), failure.where().c_str());
    return 1;
  }
  const EditionSettings& settings = vukerimo ? kVukerimoSettings : kRimoSettings;
  for (const std::string& note : listSourceOf(std::string(settings.scoreFileName), console).notes) {
    std::printf("%s\n", note.c_str());
  }
  return 0;
}

}  // namespace rimo::test
