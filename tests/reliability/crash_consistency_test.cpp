// The save step of the real program, on the real files, killed (SIGKILL) at
// every system call it makes: strace counts the calls of a clean save and
// then kills one save at each of them. The score file must be the old one
// or the complete new one, byte for byte, and the next save must work.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "console/screen.h"
#include "support/child_process.h"
#include "support/headless_game.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;

const std::string kScoreFile = "rimo.dat";
const std::string kTemp = "tmp.dat";
constexpr int kEntries = 10'000;

std::string contentOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
bool killed(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }

std::vector<std::string> saveCommand(const ScoreEntry& entry) {
  return {SAVE_DRIVER, entry.name, std::to_string(static_cast<int>(entry.score))};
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
};

std::string manyEntries() {
  std::vector<ScoreEntry> entries;
  for (int i = kEntries; i > 0; --i) entries.push_back({"PELAAJA" + std::to_string(i), float(i)});
  return test::fileBytesOf(entries);
}

void putBack(const std::optional<std::string>& before) {
  fs::remove(kTemp);
  fs::remove(kScoreFile);
  if (before) writeFile(kScoreFile, *before);
}

std::string savedOnto(const std::optional<std::string>& before, const ScoreEntry& entry) {
  if (!before) return test::fileBytesOf({entry});
  return test::fileBytesOf(test::entriesAfterSave(*before, entry));
}

// Kills the save of each run at every call it makes; the number of kills.
int killAtEveryCall(const std::vector<CrashRun>& runs) {
  EXPECT_TRUE(exitedWith(test::runToEnd({"strace", "-V"}), 0)) << "strace is needed: make test-deps";
  const ScoreEntry next{"TOINEN", 2'500};
  int pointsTried = 0;
  for (const CrashRun& crash : runs) {
    SCOPED_TRACE(crash.what);
    test::TempDirectory directory;
    const std::string after = savedOnto(crash.before, crash.entry);

    putBack(crash.before);
    std::vector<std::string> traced = {"strace", "-qq", "-o", "trace.txt"};
    const std::vector<std::string> save = saveCommand(crash.entry);
    traced.insert(traced.end(), save.begin(), save.end());
    EXPECT_TRUE(exitedWith(test::runToEnd(traced), 0));
    EXPECT_EQ(contentOf(kScoreFile), after) << "the clean save";
    const std::vector<CallPoint> points = callsOfTheSave("trace.txt");
    EXPECT_GT(points.size(), 5u);

    int leftOld = 0, leftNew = 0;
    for (const CallPoint& point : points) {
      SCOPED_TRACE(point.name + " #" + std::to_string(point.nth));
      putBack(crash.before);
      std::vector<std::string> killing = {
          "strace", "-qq",
          "-o",     "/dev/null",
          "-e",     "trace=" + point.name,
          "-e",     "inject=" + point.name + ":signal=SIGKILL:when=" + std::to_string(point.nth)};
      killing.insert(killing.end(), save.begin(), save.end());
      EXPECT_TRUE(killed(test::runToEnd(killing))) << "the save was not killed there";
      ++pointsTried;

      const std::optional<std::string> left =
          fs::exists(kScoreFile) ? std::optional(contentOf(kScoreFile)) : std::nullopt;
      const bool old = left == crash.before;
      const bool complete = left == after;
      EXPECT_TRUE(old || complete)
          << "a killed save left the score file "
          << (left ? "\"" + test::escaped(left->substr(0, 40)) + "\"" : "missing");
      leftOld += old;
      leftNew += complete;

      EXPECT_TRUE(exitedWith(test::runToEnd(saveCommand(next)), 0)) << "the next save failed";
      EXPECT_EQ(contentOf(kScoreFile), savedOnto(left, next));
      EXPECT_FALSE(fs::exists(fs::symlink_status(kTemp)));
    }
    // The kills fell before the new file took the old one's place and after.
    EXPECT_GT(leftOld, 0);
    EXPECT_GT(leftNew, 0);
    std::cout << crash.what << ": " << points.size() << " crash points, " << leftOld
              << " left the old file, " << leftNew << " the new one\n";
  }
  return pointsTried;
}

TEST(CrashConsistency, AKilledRewriteLeavesTheOldFileOrTheNewAndTheNextSaveWorks) {
  const std::string many = manyEntries();
  const int points = killAtEveryCall({
      {"new entry first", many, {"UUSI", 20'000}},
      {"new entry in the middle", many, {"UUSI", 5'000}},
      {"new entry last", many, {"UUSI", 0}},
  });
  std::cout << points << " crash points tried in rewrites of " << kEntries << " entries\n";
  testing::Test::RecordProperty("crash_points", points);
}

TEST(CrashConsistency, AKilledFirstSaveLeavesNoFileOrTheCompleteOne) {
  const int points = killAtEveryCall({{"first save", std::nullopt, {"UUSI", 5'000}}});
  std::cout << points << " crash points tried in a first save\n";
  testing::Test::RecordProperty("crash_points", points);
}

}  // namespace
}  // namespace rimo
