// Many programs saving into one score file at the same moment, as players
// sharing a directory or a network drive do: each round releases N real
// save processes together, each pausing between its reading and its rename.
// Every entry must be there exactly once and in order, every save must
// report success, and a reader looping meanwhile must only ever see whole
// files. Run over a FUSE file system too (fuse_save_test.sh).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "console/code_page.h"
#include "files/posix/posix_file_system.h"
#include "support/child_process.h"
#include "support/concurrent_reads.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;

const std::string kRimoFile = "rimo.dat";
const std::string kVukerimoFile = "vukerimo.dat";

// A FUSE daemon that finds files by name may fail an open that meets a
// rename (the file is there before and after); other file systems never do.
bool onFuse() {
  struct statfs status {};
  constexpr long kFuseMagic = 0x65735546;
  return statfs(".", &status) == 0 && status.f_type == kFuseMagic;
}

struct Saver {
  bool vukerimo;
  ScoreEntry entry;
  int holdMs;
};

// Starts every save at once (each waits for the closing of one pipe) and
// waits for them all; the failures they reported, as "NAME: status".
std::vector<std::string> saveTogether(const std::vector<Saver>& savers) {
  std::vector<std::vector<std::string>> commands;
  commands.reserve(savers.size());
  for (const Saver& saver : savers) {
    commands.push_back({SAVE_DRIVER, saver.entry.name,
                        std::to_string(static_cast<int>(saver.entry.score)),
                        saver.vukerimo ? "vukerimo" : "rimo", std::to_string(saver.holdMs)});
  }
  const std::vector<int> statuses = test::runTogether(commands);
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    if (!WIFEXITED(statuses[i]) || WEXITSTATUS(statuses[i]) != 0) {
      failures.push_back(savers[i].entry.name + ": status " + std::to_string(statuses[i]));
    }
  }
  return failures;
}

std::string sortedFileOf(std::vector<ScoreEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
  return test::fileBytesOf(entries);
}

struct RoundsResult {
  int saves = 0;
  int reads = 0;
  int failedOpens = 0;
  double seconds = 0;
};

// `rounds` rounds of `processes` saves into one file, starting afresh every
// `freshEvery` rounds and otherwise growing.
void saveInRounds(int processes, int rounds, int freshEvery, RoundsResult& result) {
  test::EntrySource source{20261225};
  std::vector<ScoreEntry> stored;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("N = " + std::to_string(processes) + ", round " + std::to_string(round));
    if (round % freshEvery == 0) {
      fs::remove(kRimoFile);
      stored.clear();
    }
    std::vector<Saver> savers;
    savers.reserve(processes);
    for (int i = 0; i < processes; ++i) {
      savers.push_back({false, source.next("P" + std::to_string(round) + "-"), source.holdMs()});
    }
    test::LoopingReader reader([] { return test::contentIfAny(kRimoFile); }, stored.size(),
                               onFuse());
    const std::vector<std::string> failures = saveTogether(savers);
    result.reads += reader.stop();
    result.failedOpens += reader.failedOpens();
    EXPECT_TRUE(reader.faults().empty()) << reader.faults().front();
    EXPECT_TRUE(failures.empty()) << failures.size() << " saves failed, first " << failures[0];
    for (const Saver& saver : savers) stored.push_back(saver.entry);
    const std::optional<std::string> bytes = test::contentIfAny(kRimoFile);
    ASSERT_TRUE(bytes) << "no score file";
    ASSERT_EQ(*bytes, sortedFileOf(stored)) << "entries lost, repeated or out of order";
    result.saves += processes;
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(ConcurrentSaves, TwoEightAndThirtyTwoProgramsAtOnceLoseNothing) {
  for (const int processes : {2, 8, 32}) {
    test::TempDirectory directory;
    RoundsResult result;
    saveInRounds(processes, 100, 25, result);
    if (HasFatalFailure()) return;
    std::cout << "N = " << processes << ": " << result.saves << " saves in 100 rounds, "
              << result.reads << " reads, all whole (" << result.failedOpens
              << " opens failed on FUSE), " << result.seconds * 1000 / result.saves
              << " ms a save\n";
    // A killed or failed save would leave its temporary file.
    for (const auto& entry : fs::directory_iterator("."))
      EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();
  }
}

// The saves this starts run with flock as an NFS client gives it
// (network_flocks.cpp): "unshared" or "emulated".
class NetworkFlocks {
 public:
  explicit NetworkFlocks(const char* mode) {
    setenv("LD_PRELOAD", NETWORK_FLOCKS, 1);
    setenv("NETWORK_FLOCK", mode, 1);
  }
  ~NetworkFlocks() {
    unsetenv("LD_PRELOAD");
    unsetenv("NETWORK_FLOCK");
  }
  NetworkFlocks(const NetworkFlocks&) = delete;
  NetworkFlocks& operator=(const NetworkFlocks&) = delete;
};

TEST(ConcurrentSaves, SavesWhoseDirectoryLocksDoNotMeetTakeTurnsByTheLockFile) {
  for (const char* mode : {"unshared", "emulated"}) {
    SCOPED_TRACE(mode);
    test::TempDirectory directory;
    const NetworkFlocks network(mode);
    RoundsResult result;
    saveInRounds(8, 40, 20, result);
    if (HasFatalFailure()) return;
  }
}

// A name planted where the lock file goes: the saves go on under the
// directory's lock, never blocked on it, and lose nothing.
TEST(ConcurrentSaves, APlantedLockNameLeavesTheDirectoryLockAlone) {
  const std::vector<std::pair<std::string, std::function<void()>>> planted = {
      {"a FIFO", [] { ASSERT_EQ(mkfifo("rimo-save.lock", 0666), 0); }},
      {"a directory", [] { fs::create_directory("rimo-save.lock"); }},
      {"a link to a file",
       [] {
         std::ofstream("elsewhere") << "x";
         fs::create_symlink("elsewhere", "rimo-save.lock");
       }},
  };
  for (const auto& [what, plant] : planted) {
    SCOPED_TRACE(what);
    test::TempDirectory directory;
    plant();
    RoundsResult result;
    saveInRounds(8, 5, 5, result);
    if (HasFatalFailure()) return;
    EXPECT_FALSE(fs::is_regular_file(fs::symlink_status("rimo-save.lock"))) << "replaced";
    if (fs::exists("elsewhere")) {
      EXPECT_EQ(test::contentIfAny("elsewhere"), "x");
    }
  }
}

TEST(ConcurrentSaves, BothEditionsInOneDirectoryKeepTheirOwnFiles) {
  test::TempDirectory directory;
  test::EntrySource source{20261225};
  std::vector<ScoreEntry> rimo, vukerimo;
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Saver> savers;
    for (int i = 0; i < 16; ++i) {
      const bool longGame = i % 2 == 1;
      savers.push_back({longGame, source.next(longGame ? "V" : "R"), source.holdMs()});
      (longGame ? vukerimo : rimo).push_back(savers.back().entry);
    }
    const std::vector<std::string> failures = saveTogether(savers);
    EXPECT_TRUE(failures.empty()) << failures.size() << " saves failed, first " << failures[0];
    ASSERT_EQ(test::contentIfAny(kRimoFile), sortedFileOf(rimo));
    ASSERT_EQ(test::contentIfAny(kVukerimoFile), sortedFileOf(vukerimo));
  }
}

TEST(ConcurrentSaves, ASaveThatWaitsTooLongFailsInOrderKeepsItsEntryForTheNext) {
  test::TempDirectory directory;
  const std::string before = sortedFileOf({{"A", 5}});
  std::ofstream(kRimoFile, std::ios::binary) << before;
  // Another save that does not end: this process holds the lock.
  std::unique_ptr<SaveLock> held = makeCurrentDirectoryFileSystem()->lockForSave(kRimoFile, 0);
  ASSERT_NE(held, nullptr);
  const std::string command = std::string(SAVE_DRIVER) + " X 7 rimo 0 2>failure.txt";
  const int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(test::contentIfAny("failure.txt"),
            "Another save holds the score file in saveScore (lock rimo.dat; kept for the next "
            "save)\n");
  EXPECT_EQ(test::contentIfAny(kRimoFile), before);
  // Once the holder lets go, the next save stores the kept entry too.
  held.reset();
  EXPECT_EQ(std::system((std::string(SAVE_DRIVER) + " Y 1 rimo 0").c_str()), 0);
  EXPECT_EQ(test::contentIfAny(kRimoFile), sortedFileOf({{"X", 7}, {"A", 5}, {"Y", 1}}));
}

// Neither the directory's flock nor the lock file's fcntl lock is kept.
TEST(ConcurrentSaves, AFileSystemThatRefusesLocksSavesWithoutOne) {
  test::TempDirectory directory;
  std::ofstream(kRimoFile, std::ios::binary) << sortedFileOf({{"A", 5}});
  const std::string command =
      std::string("LD_PRELOAD=") + REFUSE_LOCKS + " " + SAVE_DRIVER + " X 7 rimo 0 2>failure.txt";
  EXPECT_EQ(std::system(command.c_str()), 0) << test::contentIfAny("failure.txt").value_or("");
  EXPECT_EQ(test::contentIfAny(kRimoFile), sortedFileOf({{"X", 7}, {"A", 5}}));
}

// An SMB server refuses a rename over a file another client is reading
// (EBUSY) for the moment of the read: the save tries it again and stores
// its entry, where it used to end the game.
TEST(ConcurrentSaves, ARenameRefusedAsBusyIsTriedAgain) {
  test::TempDirectory directory;
  std::ofstream(kRimoFile, std::ios::binary) << sortedFileOf({{"A", 5}});
  for (const int refusals : {1, 12}) {
    SCOPED_TRACE(std::to_string(refusals) + " refusals");
    const std::string command = std::string("LD_PRELOAD=") + BUSY_RENAMES +
                                " BUSY_RENAMES=" + std::to_string(refusals) + " " + SAVE_DRIVER +
                                " X " + std::to_string(refusals) + " rimo 0 2>failure.txt";
    EXPECT_EQ(std::system(command.c_str()), 0) << test::contentIfAny("failure.txt").value_or("");
  }
  EXPECT_EQ(test::contentIfAny(kRimoFile), sortedFileOf({{"X", 12}, {"A", 5}, {"X", 1}}));
}

// On NFS only the lock file's lock reaches the server; where it cannot be
// used (a FIFO planted under its name), the save goes on under the
// directory's lock, which stays on the one client, and the list says so.
TEST(ConcurrentSaves, OnANetworkDriveASaveWithoutTheLockFileSaysSavesMayNotTakeTurns) {
  test::TempDirectory directory;
  const std::string note =
      cp437("Muiden koneiden tallennukset eivät ehkä odota vuoroaan tällä levyllä.");
  const std::string save = std::string("LD_PRELOAD=") + NETWORK_FLOCKS +
                           " NETWORK_FLOCK=unshared NETWORK_FS=nfs " + SAVE_DRIVER;
  EXPECT_EQ(std::system((save + " A 5 rimo 0 >said.txt").c_str()), 0);
  EXPECT_EQ(test::contentIfAny("said.txt"), "") << "the lock file serves";
  std::filesystem::remove("rimo-save.lock");
  ASSERT_EQ(mkfifo("rimo-save.lock", 0666), 0);
  EXPECT_EQ(std::system((save + " B 4 rimo 0 >said.txt").c_str()), 0);
  EXPECT_EQ(test::contentIfAny("said.txt"), note + "\n");
  EXPECT_EQ(test::contentIfAny(kRimoFile), sortedFileOf({{"A", 5}, {"B", 4}}));
}

}  // namespace
}  // namespace rimo
