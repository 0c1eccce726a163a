// Saving into and entering the list of score files of 10^3, 10^5 and 10^6
// entries, each beside `cp` + fsync and `wc -l` of the same file, and the peak
// memory of each, measured in a fresh child process per run.
//
//   score_file_bench            the table
//   score_file_bench save SCORE  one save in the current directory (child)
//   score_file_bench list        one entry to the list there (child)
//   score_file_bench make COUNT  writes a score file there (child)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "editions/editions.h"
#include "game/flow.h"
#include "game/score_file.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/posix_file_system.h"
#include "support/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 7;
const std::string kScoreFile(rimo::kRimoSettings.scoreFileName);

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Names of 7 to 16 bytes, scores falling from `count`: what years of play
// would leave.
int childMake(int count) {
  std::ofstream out(kScoreFile, std::ios::binary);
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    bytes += "Pelaaja" + std::string(static_cast<std::size_t>(i % 10), 'x').substr(0, i % 7) +
             std::to_string(i % 1000) + "\r\n" + rimo::numberText(static_cast<float>(count - i)) +
             "\r\n";
    if (bytes.size() > (1 << 20)) {
      out << bytes;
      bytes.clear();
    }
  }
  out << bytes;
  return out ? 0 : 1;
}

int childSave(float score) {
  auto files = rimo::makeCurrentDirectoryFileSystem();
  const auto start = Clock::now();
  rimo::insertScore(*files, kScoreFile, {"Uusi pelaaja", score});
  std::printf("%.9f\n", secondsSince(start));
  return 0;
}

int childList() {
  rimo::HeadlessPlatform platform;
  auto files = rimo::makeCurrentDirectoryFileSystem();
  rimo::Console console(platform, *files);
  rimo::CarriedState state;
  platform.press(rimo::extendedKey(1));  // an unlisted key first: dropped
  platform.press(rimo::characterKey(rimo::kEscCharacter));
  const auto start = Clock::now();
  rimo::scoreList(rimo::kRimoSettings, state, console);
  std::printf("%.9f\n", secondsSince(start));
  return 0;
}

struct ProcessRun {
  double wallSeconds = 0;
  double reportedSeconds = 0;  // what the child printed, if anything
  long peakKib = 0;
};

// Runs a program to its end in `directory`, its output captured.
ProcessRun runProcess(const std::vector<std::string>& arguments,
                      const std::filesystem::path& directory) {
  const auto start = Clock::now();
  rimo::test::ChildProcess child(arguments, {.directory = directory, .captureOutput = true});
  const std::string text = child.readOutput();
  rusage usage{};
  const int status = child.wait(&usage);
  ProcessRun run;
  run.wallSeconds = secondsSince(start);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", arguments[0].c_str());
    std::exit(2);
  }
  run.reportedSeconds = std::atof(text.c_str());
  run.peakKib = usage.ru_maxrss;
  return run;
}

double copyAndSync(const std::filesystem::path& directory) {
  const auto start = Clock::now();
  runProcess({"cp", kScoreFile, "copy.dat"}, directory);
  const int fd = open((directory / "copy.dat").c_str(), O_RDONLY);
  fsync(fd);
  close(fd);
  return secondsSince(start);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Figures {
  double save, saveProcess, copy, list, listProcess, wc, trueProcess;
  long savePeakKib, listPeakKib;
};

// The new score goes in the middle: half the file merged, half copied.
Figures measure(const std::string& self, const std::filesystem::path& directory, int entries) {
  std::vector<double> save, saveProcess, copy, list, listProcess, wc, trueProcess;
  Figures figures{};
  for (int run = 0; run < kRuns; ++run) {
    const ProcessRun saved = runProcess({self, "save", std::to_string(entries / 2)}, directory);
    save.push_back(saved.reportedSeconds);
    saveProcess.push_back(saved.wallSeconds);
    figures.savePeakKib = std::max(figures.savePeakKib, saved.peakKib);
    copy.push_back(copyAndSync(directory));
    const ProcessRun listed = runProcess({self, "list"}, directory);
    list.push_back(listed.reportedSeconds);
    listProcess.push_back(listed.wallSeconds);
    figures.listPeakKib = std::max(figures.listPeakKib, listed.peakKib);
    wc.push_back(runProcess({"wc", "-l", kScoreFile}, directory).wallSeconds);
    trueProcess.push_back(runProcess({"true"}, directory).wallSeconds);
  }
  figures.save = median(save);
  figures.saveProcess = median(saveProcess);
  figures.copy = median(copy);
  figures.list = median(list);
  figures.listProcess = median(listProcess);
  figures.wc = median(wc);
  figures.trueProcess = median(trueProcess);
  return figures;
}

int table(const std::string& self) {
  std::printf("Median of %d runs; ms. 'in' is timed inside the child, 'proc' the whole\n", kRuns);
  std::printf("child process like the cp and wc baselines ('true' = bare process start).\n\n");
  std::printf("%9s %9s | %8s %8s %9s %6s | %8s %8s %8s %6s | %6s | %9s %9s\n", "entries", "MiB",
              "save in", "proc", "cp+fsync", "ratio", "list in", "proc", "wc -l", "ratio", "true",
              "save KiB", "list KiB");
  long firstSavePeak = 0;
  long firstListPeak = 0;
  long lastSavePeak = 0;
  long lastListPeak = 0;
  for (const int entries : {1'000, 100'000, 1'000'000}) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("rimo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    // Made by a child: the parent stays small, since a spawned child counts
    // the parent's memory as its own until it starts its program.
    runProcess({self, "make", std::to_string(entries)}, directory);
    const double mib =
        static_cast<double>(std::filesystem::file_size(directory / kScoreFile)) / (1024.0 * 1024.0);
    const Figures f = measure(self, directory, entries);
    std::filesystem::remove_all(directory);
    if (firstSavePeak == 0) {
      firstSavePeak = f.savePeakKib;
      firstListPeak = f.listPeakKib;
    }
    lastSavePeak = f.savePeakKib;
    lastListPeak = f.listPeakKib;
    std::printf(
        "%9d %9.2f | %8.2f %8.2f %9.2f %6.2f | %8.2f %8.2f %8.2f %6.2f | %6.2f | %9ld %9ld\n",
        entries, mib, f.save * 1e3, f.saveProcess * 1e3, f.copy * 1e3, f.save / f.copy,
        f.list * 1e3, f.listProcess * 1e3, f.wc * 1e3, f.list / f.wc, f.trueProcess * 1e3,
        f.savePeakKib, f.listPeakKib);
  }
  std::printf("\npeak memory, 10^6 entries against 10^3: save %+ld KiB, list %+ld KiB\n",
              lastSavePeak - firstSavePeak, lastListPeak - firstListPeak);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc == 3 && std::string(argv[1]) == "save") return childSave(std::strtof(argv[2], nullptr));
  if (argc == 2 && std::string(argv[1]) == "list") return childList();
  if (argc == 3 && std::string(argv[1]) == "make") return childMake(std::atoi(argv[2]));
  return table(self);
}
