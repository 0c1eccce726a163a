// Saves into one score file of 1,000 entries: one at a time (the baseline),
// and N = 2, 8 and 32 processes released together, which take turns at the
// directory's save lock. Also the lock alone, taken and given back.
//
//   concurrent_save_bench             the table
//   concurrent_save_bench save SCORE  one save in the current directory (child)
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "files/posix/posix_file_system.h"
#include "game/score_file/score_file.h"
#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 1'000;
constexpr int kRounds = 10;
const std::string kScoreFile = "rimo.dat";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

int childSave(float score) {
  auto files = rimo::makeCurrentDirectoryFileSystem();
  try {
    rimo::insertScore(*files, kScoreFile, {"Pelaaja", score});
  } catch (const rimo::Failure& failure) {
    std::fprintf(stderr, "%s in %s\n", failure.what(), failure.where().c_str());
    return 1;
  }
  return 0;
}

void makeFile() {
  auto files = rimo::makeCurrentDirectoryFileSystem();
  std::filesystem::remove(kScoreFile);
  for (int i = 0; i < kEntries; ++i) {
    rimo::insertScore(*files, kScoreFile, {"Pelaaja" + std::to_string(i), float(i)});
  }
}

// N save processes released at once; the time from the release to the end
// of the last one.
double roundOf(const std::string& self, int processes) {
  std::vector<std::vector<std::string>> commands;
  commands.reserve(processes);
  for (int i = 0; i < processes; ++i) commands.push_back({self, "save", std::to_string(500 + i)});
  // Every child at the gate, so that the round times the saves, not forks.
  rimo::test::GatedStart saves(commands);
  const auto start = Clock::now();
  for (const int status : saves.waitAll()) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "a save failed\n");
      std::exit(2);
    }
  }
  return msSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double lockAlone() {
  auto files = rimo::makeCurrentDirectoryFileSystem();
  std::vector<double> times;
  for (int i = 0; i < 1000; ++i) {
    const auto start = Clock::now();
    files->lockForSave(kScoreFile, rimo::kSaveLockTimeoutMs).reset();
    times.push_back(msSince(start));
  }
  return median(times);
}

int table(const std::string& self) {
  const std::filesystem::path directory =
      std::filesystem::temp_directory_path() / ("rimo-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(directory);
  std::filesystem::current_path(directory);
  makeFile();
  std::printf("A score file of %d entries growing by each save; median of %d rounds, ms.\n",
              kEntries, kRounds);
  std::printf(
      "'per save' is the round over N; the baseline is one save alone, in the same run.\n\n");
  std::printf("%4s | %10s %10s | %10s %6s\n", "N", "round", "per save", "one alone", "ratio");
  for (const int processes : {2, 8, 32}) {
    std::vector<double> rounds, alone;
    for (int round = 0; round < kRounds; ++round) {
      alone.push_back(roundOf(self, 1));
      rounds.push_back(roundOf(self, processes));
    }
    const double perSave = median(rounds) / processes;
    std::printf("%4d | %10.2f %10.2f | %10.2f %6.2f\n", processes, median(rounds), perSave,
                median(alone), perSave / median(alone));
  }
  std::printf("\nthe save lock alone, taken and given back: %.4f ms\n", lockAlone());
  std::filesystem::current_path("/");
  std::filesystem::remove_all(directory);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc == 3 && std::string(argv[1]) == "save") return childSave(std::strtof(argv[2], nullptr));
  return table(self);
}
