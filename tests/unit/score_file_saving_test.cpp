// Saving a score: the lock, a failure or a crash at any call, and the real
// files of a directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>

#include "console/screen.h"
#include "files/posix/posix_file_system.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"
#include "platform/headless/headless_platform.h"
#include "support/faulty_file_system.h"
#include "support/headless_game.h"
#include "support/posix_internals.h"
#include "support/score_file_samples.h"

namespace rimo {
namespace {

using test::Crash;
using test::FaultyFileSystem;
using test::FileCall;
using test::kScoreFile;
using test::longName;
using test::MemoryDisk;

// The temporary file of the first save in a fresh memory file system.
const std::string kTemp = "rimo.dat.save-1.tmp";

TEST(InsertScore, HoldsTheSaveLockFromTheReadingToTheRename) {
  MemoryDisk memory;
  memory.putFile(kScoreFile, "A\r\n 5 \r\n");
  FaultyFileSystem files(memory);
  insertScore(files, kScoreFile, {"X", 7});
  EXPECT_FALSE(test::saveLockHeld(memory)) << "not released";
  const std::vector<std::string>& calls = files.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "lock for rimo.dat");
  // A save that finds the lock held fails and changes nothing.
  const std::unique_ptr<SaveLock> held = memory.lockForSave(kScoreFile, kSaveLockTimeoutMs);
  for (const std::optional<std::string>& before :
       {std::optional<std::string>{}, std::optional<std::string>{"A\r\n 5 \r\n"}}) {
    MemoryDisk other;
    if (before) other.putFile(kScoreFile, *before);
    FaultyFileSystem failing(other);
    failing.failCall(FileCall::lockForSave, 1, FailureNumber::permissionDenied);
    try {
      insertScore(failing, kScoreFile, {"X", 7});
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::permissionDenied);
    }
    EXPECT_EQ(other.file(kScoreFile), before);
    EXPECT_EQ(failing.callCount(), 1) << "touched the files without the lock";
  }
}

std::string manyEntries(int count) {
  std::string bytes;
  for (int i = count; i > 0; --i) {
    bytes += "PLAYER" + std::to_string(i) + "\r\n" + numberText(static_cast<float>(i)) + "\r\n";
  }
  return bytes;
}

// Big enough for several reads and writes, so that each one can fail.
const std::string kManyEntries = manyEntries(6000);

struct FailingRun {
  std::optional<std::string> before;
  std::size_t readBytes;
};

int countCalls(const FailingRun& run, const ScoreEntry& entry) {
  MemoryDisk memory;
  if (run.before) memory.putFile(kScoreFile, *run.before);
  FaultyFileSystem files(memory);
  files.limitReads(run.readBytes);
  insertScore(files, kScoreFile, entry);
  return files.callCount();
}

TEST(InsertScore, AnyFailingCallLeavesTheFileAsItWas) {
  const ScoreEntry entry{"X", 3000};
  const FailingRun runs[] = {{std::nullopt, 0},
                             {"", 0},
                             {kManyEntries, 4096},
                             {"A\r\n 5000 \r\n" + longName('a') + "\r\n 9 \r\n", 30'000}};
  for (const FailingRun& run : runs) {
    const int calls = countCalls(run, entry);
    for (int n = 1; n <= calls; ++n) {
      MemoryDisk memory;
      if (run.before) memory.putFile(kScoreFile, *run.before);
      FaultyFileSystem files(memory);
      files.limitReads(run.readBytes);
      files.failCall(n, FailureNumber::diskFull);
      try {
        insertScore(files, kScoreFile, entry);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), FailureNumber::diskFull);
      }
      const std::string& failed = files.calls()[n - 1];
      SCOPED_TRACE(testing::Message() << "call " << n << " of " << calls << ": " << failed);
      EXPECT_FALSE(memory.file(kTemp));
      if (failed == "sync directory") {
        // Only the flush of the directory is left: the new file is in place.
        EXPECT_EQ(n, calls);
        EXPECT_NE(memory.file(kScoreFile), run.before);
      } else {
        EXPECT_EQ(memory.file(kScoreFile), run.before);
      }
    }
  }
}

TEST(InsertScore, ReportsTheNumberOfTheFailure) {
  for (const FailureNumber number :
       {FailureNumber::diskFull, FailureNumber::permissionDenied,
        FailureNumber::pathFileAccessError, FailureNumber::deviceIoError,
        FailureNumber::tooManyFiles, FailureNumber::renameAcrossDisks}) {
    for (const FileCall call :
         {FileCall::openForReading, FileCall::createNew, FileCall::read, FileCall::write,
          FileCall::sync, FileCall::close, FileCall::renameOver}) {
      MemoryDisk memory;
      memory.putFile(kScoreFile, "A\r\n 5 \r\n");
      FaultyFileSystem files(memory);
      files.failCall(call, 1, number);
      try {
        insertScore(files, kScoreFile, {"X", 7});
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), number);
      }
      EXPECT_EQ(memory.file(kScoreFile), "A\r\n 5 \r\n");
      EXPECT_FALSE(memory.file(kTemp));
    }
  }
}

TEST(InsertScore, AReadErrorThatRecursEndsTheSave) {
  MemoryDisk memory;
  memory.putFile(kScoreFile, kManyEntries);
  FaultyFileSystem files(memory);
  files.limitReads(1000);
  files.failCall(FileCall::read, 3, FailureNumber::deviceIoError, true);
  try {
    insertScore(files, kScoreFile, {"X", 1});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::deviceIoError);
  }
  EXPECT_EQ(memory.file(kScoreFile), kManyEntries);
  EXPECT_FALSE(memory.file(kTemp));
}

TEST(InsertScore, ACrashAtAnyMomentLeavesTheOldFileOrTheNew) {
  const ScoreEntry entry{"X", 3000};
  for (const std::optional<std::string>& before :
       {std::optional<std::string>{}, std::optional<std::string>{kManyEntries}}) {
    const int calls = countCalls({before, 4096}, entry);
    MemoryDisk reference;
    if (before) reference.putFile(kScoreFile, *before);
    insertScore(reference, kScoreFile, entry);
    const std::string after = *reference.file(kScoreFile);
    for (int n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE(n);
      MemoryDisk memory;
      if (before) memory.putFile(kScoreFile, *before);
      FaultyFileSystem files(memory);
      files.limitReads(4096);
      files.crashAtCall(n);
      try {
        insertScore(files, kScoreFile, entry);
      } catch (const Crash&) {
      }
      const auto disk = memory.durableFiles();
      const auto found = disk.find(kScoreFile);
      const std::optional<std::string> left =
          found == disk.end() ? std::nullopt : std::optional(found->second);
      EXPECT_TRUE(left == before || left == after) << "a crash leaves a damaged score file";
      if (n > calls) {
        EXPECT_EQ(left, after);
      }
    }
  }
}

TEST(SaveScore, StoresTheLastEntryAndYieldsTheList) {
  HeadlessPlatform platform;
  MemoryDisk memory;
  memory.putFile("vukerimo.dat", "A\r\n 50 \r\n");
  Console console(platform, memory);
  EditionSettings settings{};
  settings.scoreFileName = "vukerimo.dat";
  CarriedState state{true, "Pelaaja", 60};
  EXPECT_EQ(saveScore(settings, state, console), FlowStep::scoreList);
  EXPECT_EQ(memory.file("vukerimo.dat"), "Pelaaja\r\n 60 \r\nA\r\n 50 \r\n");
  EXPECT_EQ(state.lastName, "Pelaaja");
  EXPECT_EQ(state.lastScore, 60);
}

// The lock as well: the step waits for it in a way the player may give up
// (waitForSaveLock), which fails as lockForSave does.
TEST(SaveScore, ReportsWhereAFailureHappened) {
  const struct {
    FileCall call;
    FailureNumber number;
    const char* text;
    std::string where;
  } cases[] = {
      {FileCall::write, FailureNumber::diskFull, "Disk full", "write " + kTemp},
      {FileCall::lockForSave, FailureNumber::permissionDenied, "Permission denied",
       "lock for rimo.dat"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.where);
    HeadlessPlatform platform;
    MemoryDisk memory;
    memory.putFile("rimo.dat", "A\r\n 50 \r\n");
    FaultyFileSystem files(memory);
    files.failCall(each.call, 1, each.number);
    Console console(platform, files);
    EditionSettings settings{};
    settings.scoreFileName = "rimo.dat";
    CarriedState state{false, "B", 7};
    try {
      saveScore(settings, state, console);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), each.number);
      EXPECT_STREQ(failure.what(), each.text);
      EXPECT_EQ(failure.where(), "saveScore (" + each.where + ")");
    }
    EXPECT_EQ(memory.file("rimo.dat"), "A\r\n 50 \r\n");
  }
}

// The real files of a fresh directory.
class RealFiles : public testing::Test {
 protected:
  std::string pathOf(const std::string& name) const { return (directory_.path() / name).string(); }
  std::string contentOf(const std::string& name) const {
    std::ifstream in(pathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(pathOf(name), std::ios::binary) << bytes;
  }
  bool present(const std::string& name) const {
    return std::filesystem::symlink_status(pathOf(name)).type() !=
           std::filesystem::file_type::not_found;
  }
  // A save's temporary file left in the directory.
  bool tempLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".save-") != std::string::npos && name.ends_with(".tmp")) return true;
    }
    return false;
  }
  FailureNumber saveFailure(const ScoreEntry& entry) {
    try {
      insertScore(*files_, kScoreFile, entry);
    } catch (const Failure& failure) {
      return failure.number();
    }
    ADD_FAILURE() << "no failure";
    return FailureNumber::illegalFunctionCall;
  }

  test::TempDirectory directory_;
  std::unique_ptr<FileSystem> files_ = makeDirectoryFileSystem(directory_.path().string());
};

TEST_F(RealFiles, SavesAndRewrites) {
  insertScore(*files_, kScoreFile, {"AAA", 57});
  insertScore(*files_, kScoreFile, {"BB", 42});
  insertScore(*files_, kScoreFile, {"CC", 60});
  EXPECT_EQ(contentOf(kScoreFile), "CC\r\n 60 \r\nAAA\r\n 57 \r\nBB\r\n 42 \r\n");
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, AScoreFileThatIsADirectoryCannotBeOpened) {
  std::filesystem::create_directory(pathOf(kScoreFile));
  EXPECT_EQ(saveFailure({"X", 1}), FailureNumber::pathFileAccessError);
  EXPECT_TRUE(std::filesystem::is_directory(pathOf(kScoreFile)));
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, AScoreFileThatIsAFifoNeverBlocks) {
  ASSERT_EQ(mkfifo(pathOf(kScoreFile).c_str(), 0644), 0);
  EXPECT_EQ(saveFailure({"X", 1}), FailureNumber::pathFileAccessError);
  EXPECT_TRUE(std::filesystem::is_fifo(pathOf(kScoreFile)));
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, ASaveThroughTheOwnLinkReplacesItsTargetAndKeepsTheLink) {
  std::filesystem::create_directory(pathOf("kept"));
  writeFile("kept/scores.dat", "A\r\n 5 \r\n");
  std::filesystem::create_symlink("kept/scores.dat", pathOf(kScoreFile));
  insertScore(*files_, kScoreFile, {"X", 7});
  insertScore(*files_, kScoreFile, {"Y", 1});
  EXPECT_EQ(contentOf("kept/scores.dat"), "X\r\n 7 \r\nA\r\n 5 \r\nY\r\n 1 \r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(pathOf(kScoreFile)));
  // The lock file is the target's directory's, not the link's.
  EXPECT_TRUE(present("kept/rimo-save.lock"));
  EXPECT_FALSE(present("rimo-save.lock"));
  // A dangling link gets its target on the first save.
  std::filesystem::remove(pathOf("kept/scores.dat"));
  insertScore(*files_, kScoreFile, {"Z", 3});
  EXPECT_EQ(contentOf("kept/scores.dat"), "Z\r\n 3 \r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(pathOf(kScoreFile)));
}

TEST_F(RealFiles, AnothersLinkIsNeverSavedThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  writeFile("elsewhere.dat", "A\r\n 5 \r\n");
  std::filesystem::create_symlink("elsewhere.dat", pathOf(kScoreFile));
  ASSERT_EQ(lchown(pathOf(kScoreFile).c_str(), 65534, 65534), 0);
  // Sticky or not, shared by a group or by all: another's link could send
  // the save to a private file of the player's.
  for (const mode_t mode : {01777, 0777, 02775, 0755}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(directory_.path().c_str(), mode), 0);
    EXPECT_EQ(saveFailure({"X", 1}), FailureNumber::pathFileAccessError);
    EXPECT_EQ(contentOf("elsewhere.dat"), "A\r\n 5 \r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(pathOf(kScoreFile)));
  }
  // The player's own link is followed.
  ASSERT_EQ(lchown(pathOf(kScoreFile).c_str(), 0, 0), 0);
  insertScore(*files_, kScoreFile, {"X", 1});
  EXPECT_EQ(contentOf("elsewhere.dat"), "A\r\n 5 \r\nX\r\n 1 \r\n");
  ASSERT_EQ(chmod(directory_.path().c_str(), 0700), 0);
}

TEST_F(RealFiles, TheSaveLockIsExclusiveBoundedAndReleased) {
  std::unique_ptr<SaveLock> held = files_->lockForSave(kScoreFile, 1000);
  ASSERT_NE(held, nullptr);
  // Another open of the directory waits its time out and is not granted.
  const auto other = makeDirectoryFileSystem(directory_.path().string());
  EXPECT_EQ(other->lockForSave(kScoreFile, 200), nullptr) << "granted twice";
  held.reset();
  EXPECT_NE(other->lockForSave(kScoreFile, 0), nullptr);
  // A holder that dies gives it up.
  int taken[2];
  ASSERT_EQ(pipe(taken), 0);
  const pid_t child = fork();
  if (child == 0) {
    const auto own = makeDirectoryFileSystem(directory_.path().string());
    const std::unique_ptr<SaveLock> lock = own->lockForSave(kScoreFile, 1000);
    if (write(taken[1], "L", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(taken[0], &byte, 1), 1);
  close(taken[0]);
  close(taken[1]);
  EXPECT_EQ(files_->lockForSave(kScoreFile, 0), nullptr);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(files_->lockForSave(kScoreFile, 5000), nullptr);
}

TEST_F(RealFiles, ReadsThroughALink) {
  writeFile("elsewhere.dat", "A\r\n 5 \r\n");
  std::filesystem::create_symlink("elsewhere.dat", pathOf(kScoreFile));
  std::unique_ptr<FileHandle> file = files_->openForReading(kScoreFile);
  std::array<std::byte, 64> bytes{};
  EXPECT_EQ(file->read(bytes), 8u);
}

TEST_F(RealFiles, ASaveCleansWhatKilledSavesLeftAndNothingElse) {
  writeFile(kScoreFile, "A\r\n 5 \r\n");
  const std::string leftovers[] = {"rimo.dat.save-0123456789abcdef.tmp",
                                   "rimo.dat.save-fedcba9876543210.tmp"};
  const std::string others[] = {"tmp.dat", "rimo.dat.save-0123.tmp",
                                "vukerimo.dat.save-0123456789abcdef.tmp",
                                "rimo.dat.save-0123456789ABCDEF.tmp", "notes.tmp"};
  for (const std::string& name : leftovers) writeFile(name, "A\r\n");
  for (const std::string& name : others) writeFile(name, "kept");
  insertScore(*files_, kScoreFile, {"X", 7});
  EXPECT_EQ(contentOf(kScoreFile), "X\r\n 7 \r\nA\r\n 5 \r\n");
  for (const std::string& name : leftovers) EXPECT_FALSE(present(name)) << name;
  for (const std::string& name : others) EXPECT_EQ(contentOf(name), "kept") << name;
}

TEST_F(RealFiles, AWriteProtectedScoreFileIsKept) {
  writeFile(kScoreFile, "A\r\n 5 \r\n");
  ASSERT_EQ(chmod(pathOf(kScoreFile).c_str(), 0444), 0);
  EXPECT_EQ(saveFailure({"X", 7}), FailureNumber::pathFileAccessError);
  EXPECT_EQ(contentOf(kScoreFile), "A\r\n 5 \r\n");
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, WhateverBearsTheOldLockFileNameNeitherBlocksNorIsTouched) {
  // What an older copy left, or a player planted: a directory, a link, a
  // FIFO, a file no one may open. The lock needs no name of its own.
  const std::vector<std::function<void()>> planted = {
      [&] { std::filesystem::create_directory(pathOf("rimo-save.lock")); },
      [&] { std::filesystem::create_symlink("elsewhere.lock", pathOf("rimo-save.lock")); },
      [&] { ASSERT_EQ(mkfifo(pathOf("rimo-save.lock").c_str(), 0600), 0); },
      [&] {
        writeFile("rimo-save.lock", "");
        ASSERT_EQ(chmod(pathOf("rimo-save.lock").c_str(), 0), 0);
      },
  };
  for (std::size_t i = 0; i < planted.size(); ++i) {
    SCOPED_TRACE(i);
    writeFile(kScoreFile, "A\r\n 5 \r\n");
    planted[i]();
    const auto type = std::filesystem::symlink_status(pathOf("rimo-save.lock")).type();
    insertScore(*files_, kScoreFile, {"X", 7});
    EXPECT_EQ(contentOf(kScoreFile), "X\r\n 7 \r\nA\r\n 5 \r\n");
    EXPECT_EQ(std::filesystem::symlink_status(pathOf("rimo-save.lock")).type(), type);
    EXPECT_FALSE(present("elsewhere.lock"));
    std::filesystem::remove(pathOf("rimo-save.lock"));
  }
}

TEST_F(RealFiles, OpeningAMissingFileIsFailure53) {
  try {
    files_->openForReading("missing.dat");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::fileNotFound);
    EXPECT_EQ(failure.where(), "open missing.dat");
  }
}

}  // namespace
}  // namespace rimo
