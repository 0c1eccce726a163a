// The save step of the real program, on the real files, killed (SIGKILL) at
// every system call it makes, alone and while other saves run and wait:
// strace counts the calls of a clean save and then kills one save at each of
// them. The score file must be the old one or the complete new one, byte for
// byte, the lock must be free again, and the next save must work and leave
// no temporary file behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "console/screen.h"
#include "files/posix/posix_file_system.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;

const std::string kScoreFile = "rimo.dat";
constexpr int kEntries = 10'000;
// Enough to be read and written in many pieces.
constexpr int kManyEntries = 100'000;

using test::contentOf;
using test::writeFile;

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

// The save of `entry`; `holdMs` pauses it between its reading and its rename.
std::vector<std::string> saveCommand(const ScoreEntry& entry, int holdMs = 0) {
  return {SAVE_DRIVER, entry.name, std::to_string(static_cast<int>(entry.score)), "rimo",
          std::to_string(holdMs)};
}

// A system call by its name and its number among the calls of that name, as
// strace counts them for inject's `when`.
struct CallPoint {
  std::string name;
  int nth;
};

// Every call from the first that touches the score file to the exit.
std::vector<CallPoint> callsOfTheSave(const std::string& traceFile) {
  std::ifstream trace(traceFile);
  std::map<std::string, int> seen;
  std::vector<CallPoint> points;
  for (std::string line; std::getline(trace, line);) {
    const std::size_t paren = line.find('(');
    if (line.rfind("+++", 0) == 0 || paren == std::string::npos) continue;
    const std::string name = line.substr(0, paren);
    const int nth = ++seen[name];
    if (points.empty() && line.find('"' + kScoreFile + '"') == std::string::npos) continue;
    points.push_back({name, nth});
  }
  return points;
}

struct CrashRun {
  const char* what;
  std::optional<std::string> before;
  ScoreEntry entry;
  // Saves released at the same moment as the one killed, which may then
  // have to wait for them.
  std::vector<ScoreEntry> others = {};
  // No lock file yet: the killed save creates it.
  bool freshDirectory = false;
};

// Entries with even scores; the saves store odd ones, so that exactly one
// order of all of them is right.
std::string manyEntries(int count) {
  std::vector<ScoreEntry> entries;
  for (int i = count; i > 0; --i) entries.push_back({"PELAAJA" + std::to_string(i), 2.0f * i});
  return test::fileBytesOf(entries);
}

const std::vector<ScoreEntry> kOthers = {{"MUU1", 15'001}, {"MUU2", 7'001}, {"MUU3", 3'001},
                                         {"MUU4", 3'003},  {"MUU5", 3},     {"MUU6", 300'001}};

// A save's temporary file in the current directory.
bool tempLeft() {
  return std::ranges::any_of(fs::directory_iterator("."), [](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    return name.find(".save-") != std::string::npos && name.ends_with(".tmp");
  });
}

// True when a save could take the lock at once: no dead save holds it.
bool lockFree() { return makeCurrentDirectoryFileSystem()->lockForSave(kScoreFile, 0) != nullptr; }

// The file as it was, and no lock file where the save is to make it (each
// save makes the one of the player's own files as it did in the traced run);
// what a killed save left of its temporary files stays, as it would on a
// player's disk.
void putBack(const CrashRun& crash) {
  fs::remove(kScoreFile);
  if (crash.freshDirectory) fs::remove("rimo-save.lock");
  fs::remove(fs::path(std::getenv("XDG_DATA_HOME")) / "rimo" / "rimo-save.lock");
  if (crash.before) writeFile(kScoreFile, *crash.before);
}

std::string savedOnto(const std::optional<std::string>& before, const ScoreEntry& entry) {
  if (!before) return test::fileBytesOf({entry});
  return test::fileBytesOf(test::entriesAfterSave(*before, entry));
}

// The file holding the old entries and `added`, best first; none when there
// are no entries and there was no file.
std::optional<std::string> fileWith(const CrashRun& crash, std::vector<ScoreEntry> added) {
  if (!crash.before && added.empty()) return std::nullopt;
  if (crash.before) {
    const auto old = test::completeEntries(test::readByTheRules(*crash.before));
    added.insert(added.end(), old.begin(), old.end());
  }
  std::ranges::sort(added, [](const auto& a, const auto& b) { return a.score > b.score; });
  return test::fileBytesOf(added);
}

// Runs the killed save, at `point` or (none) to its end, with the others.
std::vector<int> runCrash(const CrashRun& crash, const std::optional<CallPoint>& point,
                          const std::string& traceFile) {
  std::vector<std::string> killing = {"strace", "-qq", "-o", traceFile};
  if (point) {
    const std::string name = point->name;
    killing.insert(killing.end(),
                   {"-e", "trace=" + name, "-e",
                    "inject=" + name + ":signal=SIGKILL:when=" + std::to_string(point->nth)});
  }
  const std::vector<std::string> save = saveCommand(crash.entry);
  killing.insert(killing.end(), save.begin(), save.end());
  std::vector<std::vector<std::string>> commands = {killing};
  for (const ScoreEntry& other : crash.others) commands.push_back(saveCommand(other, 2));
  return test::runTogether(commands);
}

struct Kills {
  int tried = 0;
  int killed = 0;
};

// Kills the save of each run at every call it makes; the kill points tried.
Kills killAtEveryCall(const std::vector<CrashRun>& runs) {
  EXPECT_TRUE(exitedWith(test::runToEnd({"strace", "-V"}), 0))
      << "strace is needed: make test-deps";
  const ScoreEntry next{"TOINEN", 2'501};
  Kills kills;
  for (const CrashRun& crash : runs) {
    SCOPED_TRACE(crash.what);
    test::TempDirectory directory;
    if (!crash.freshDirectory) {
      EXPECT_TRUE(lockFree());  // makes the lock file
    }
    const std::optional<std::string> withoutIt = fileWith(crash, crash.others);
    std::vector<ScoreEntry> all = crash.others;
    all.push_back(crash.entry);
    const std::optional<std::string> withIt = fileWith(crash, all);

    putBack(crash);
    const std::vector<int> clean = runCrash(crash, std::nullopt, "trace.txt");
    EXPECT_TRUE(std::ranges::all_of(clean, [](int status) { return exitedWith(status, 0); }));
    EXPECT_EQ(contentOf(kScoreFile), withIt) << "the clean save";
    const std::vector<CallPoint> points = callsOfTheSave("trace.txt");
    EXPECT_GT(points.size(), 5u);

    int leftOld = 0, leftNew = 0;
    for (const CallPoint& point : points) {
      SCOPED_TRACE(point.name + " #" + std::to_string(point.nth));
      putBack(crash);
      const std::vector<int> statuses = runCrash(crash, point, "/dev/null");
      // Beside other saves the killed one may take another path and never
      // make that call; it must then have saved.
      if (crash.others.empty()) {
        EXPECT_TRUE(killed(statuses[0])) << "not killed there";
      } else if (!killed(statuses[0])) {
        EXPECT_TRUE(exitedWith(statuses[0], 0));
      }
      for (std::size_t i = 1; i < statuses.size(); ++i) {
        EXPECT_TRUE(exitedWith(statuses[i], 0)) << "a save beside it failed";
      }
      ++kills.tried;
      kills.killed += killed(statuses[0]);

      const std::optional<std::string> left =
          fs::exists(kScoreFile) ? std::optional(contentOf(kScoreFile)) : std::nullopt;
      const bool old = left == withoutIt;
      const bool complete = left == withIt;
      EXPECT_TRUE(old || complete)
          << "a killed save left the score file "
          << (left ? "\"" + test::escaped(left->substr(0, 40)) + "\"" : "missing");
      leftOld += old && killed(statuses[0]);
      leftNew += complete && killed(statuses[0]);

      EXPECT_TRUE(lockFree()) << "the killed save still holds the lock";
      EXPECT_TRUE(exitedWith(test::runToEnd(saveCommand(next)), 0)) << "the next save failed";
      EXPECT_EQ(contentOf(kScoreFile), savedOnto(left, next));
      EXPECT_FALSE(tempLeft()) << "the next save left a leftover";
    }
    // The kills fell before the new file took the old one's place and after.
    EXPECT_GT(leftOld, 0);
    EXPECT_GT(leftNew, 0);
    std::cout << crash.what << ": " << points.size() << " kill points, " << leftOld
              << " left the old file, " << leftNew << " the new one\n";
  }
  return kills;
}

void report(const char* what, const Kills& kills) {
  std::cout << kills.tried << " kill points tried " << what << ", " << kills.killed
            << " killed the save\n";
  testing::Test::RecordProperty("kill_points", kills.tried);
}

TEST(CrashConsistency, AKilledRewriteLeavesTheOldFileOrTheNewAndTheNextSaveWorks) {
  const std::string many = manyEntries(kEntries);
  const std::string few = manyEntries(20);
  report("in rewrites",
         killAtEveryCall({
             {"new entry first", many, {"UUSI", 20'001}},
             {"new entry in the middle", many, {"UUSI", 5'001}},
             {"new entry last", many, {"UUSI", 1}},
             {"a short file", few, {"UUSI", 21}},
             {"a directory without a lock file", many, {"UUSI", 5'001}, {}, true},
             {"new entry first, a large file", manyEntries(kManyEntries), {"UUSI", 200'001}},
             {"new entry last, a large file", manyEntries(kManyEntries), {"UUSI", 1}},
         }));
}

TEST(CrashConsistency, AKilledFirstSaveLeavesNoFileOrTheCompleteOne) {
  report("in first saves",
         killAtEveryCall({
             {"first save", std::nullopt, {"UUSI", 5'001}},
             {"first save, no lock file", std::nullopt, {"UUSI", 5'001}, {}, true},
         }));
}

TEST(CrashConsistency, ASaveKilledWhileOthersRunAndWaitLosesNoneOfTheirs) {
  const std::string many = manyEntries(kEntries);
  report("beside other saves",
         killAtEveryCall({
             {"first save beside others", std::nullopt, {"UUSI", 5'001}, kOthers},
             {"new entry first beside others", many, {"UUSI", 20'001}, kOthers},
             {"new entry in the middle beside others", many, {"UUSI", 5'001}, kOthers},
             {"new entry last beside others", many, {"UUSI", 1}, kOthers},
             {"no lock file beside others", many, {"UUSI", 5'001}, kOthers, true},
             {"new entry in the middle of a large file beside others",
              manyEntries(kManyEntries),
              {"UUSI", 100'001},
              kOthers},
             {"new entry last in a large file beside others",
              manyEntries(kManyEntries),
              {"UUSI", 1},
              kOthers},
         }));
}

}  // namespace
}  // namespace rimo
