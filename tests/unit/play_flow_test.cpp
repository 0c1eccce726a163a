// The one runner of the flow: every ending of a run, as the desktop and the
// browser start it, becomes its exit status and unshown message.
#include "editions/play_flow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "editions/editions.h"
#include "support/faulty_file_system.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::kNsPerS;

// A save whose lock throws what the case says.
class ThrowingSaves final : public MemoryFileSystem {
 public:
  explicit ThrowingSaves(std::function<void()> lockThrows) : lockThrows_(std::move(lockThrows)) {}
  std::unique_ptr<SaveLock> lockForSave(const std::string&, int) override {
    lockThrows_();
    return nullptr;
  }

 private:
  std::function<void()> lockThrows_;
};

// Plays one game of a point on the headless machine and saves it as "A";
// then Esc, on the list or in the failure's report.
ProgramEnd playOneGame(HeadlessPlatform& platform, FileSystem& files) {
  Console console(platform, files);
  const auto at = [](double s) { return static_cast<std::uint64_t>(s * kNsPerS); };
  platform.pressAt(at(0.1), characterKey(kEnterCharacter));
  platform.pressAt(at(0.5), extendedKey(kScanRight));
  const double saved = 0.5 + kRimoSettings.timeLimit;
  platform.pressAt(at(saved), characterKey('A'));
  platform.pressAt(at(saved), characterKey(kEnterCharacter));
  platform.pressAt(at(saved + 1), characterKey(kEscCharacter));
  return playFlow(kRimoSettings, console);
}

TEST(PlayFlow, EveryEndingGivesItsExitStatusAndItsUnshownMessage) {
  struct Case {
    const char* what;
    std::function<void()> lockThrows;  // none: the save works
    bool display;
    bool closeWindow;
    int exitStatus;
    std::optional<std::string> unshown;
  };
  const std::vector<Case> cases = {
      {"Esc on the list", nullptr, true, false, 0, std::nullopt},
      {"window closed", nullptr, true, true, 0, std::nullopt},
      {"a failure shown on the screen",
       [] { throw Failure(FailureNumber::permissionDenied, "lock"); }, true, false,
       kFailureExitStatus, std::nullopt},
      {"no display", nullptr, false, false, kFailureExitStatus,
       "Illegal function call in enterGraphicsMode"},
      {"an exception the flow does not handle", [] { throw std::runtime_error("out of order"); },
       true, false, kFailureExitStatus, "out of order"},
      {"anything else thrown", [] { throw 42; }, true, false, kFailureExitStatus,
       "Unknown failure"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessPlatform platform;
    if (!c.display) platform.failDisplay();
    if (c.closeWindow) platform.closeWindowAt(kNsPerS);
    ThrowingSaves throwing(c.lockThrows);
    MemoryFileSystem working;
    FileSystem& files = c.lockThrows ? static_cast<FileSystem&>(throwing) : working;
    const ProgramEnd end = playOneGame(platform, files);
    EXPECT_EQ(end.exitStatus, c.exitStatus);
    EXPECT_EQ(end.unshownFailure, c.unshown);
    if (!c.lockThrows && c.display && !c.closeWindow) {
      EXPECT_EQ(working.file(std::string(kRimoSettings.scoreFileName)), "A\r\n 1 \r\n");
    }
  }
}

}  // namespace
}  // namespace rimo
