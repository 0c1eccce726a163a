// Saving into and entering the list of score files of 10^3, 10^5 and 10^6
// entries, each beside `cp` + fsync and `wc -l` of the same file, and the peak
// memory of each, measured in a fresh child process per run; once with the
// byte scanner's vector compares, once by score_file_plain_scan, the same
// children built with its one-byte-at-a-time scans. The program's own build
// is held to one and a half times each baseline.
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
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"
#include "platform/headless/headless_platform.h"
#include "support/child_process.h"
#include "support/figures.h"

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

struct WayFigures {
  double save, saveProcess, list, listProcess;
  long savePeakKib, listPeakKib;
};

struct Figures {
  WayFigures vector, plain;
  double copy, wc, trueProcess;
};

struct WayRuns {
  std::vector<double> save, saveProcess, list, listProcess;
  long savePeakKib = 0;
  long listPeakKib = 0;

  void add(const std::string& program, const std::filesystem::path& directory, int entries) {
    const ProcessRun saved = runProcess({program, "save", std::to_string(entries / 2)}, directory);
    save.push_back(saved.reportedSeconds);
    saveProcess.push_back(saved.wallSeconds);
    savePeakKib = std::max(savePeakKib, saved.peakKib);
    const ProcessRun listed = runProcess({program, "list"}, directory);
    list.push_back(listed.reportedSeconds);
    listProcess.push_back(listed.wallSeconds);
    listPeakKib = std::max(listPeakKib, listed.peakKib);
  }
  WayFigures figures() const {
    return {median(save),        median(saveProcess), median(list),
            median(listProcess), savePeakKib,         listPeakKib};
  }
};

// The new score goes in the middle: half the file merged, half copied. The
// two builds take turns with the baselines, so that a busy moment of the
// machine falls on all of them alike.
Figures measure(const std::string& self, const std::string& plainScan,
                const std::filesystem::path& directory, int entries) {
  WayRuns vector, plain;
  std::vector<double> copy, wc, trueProcess;
  for (int run = 0; run < kRuns; ++run) {
    vector.add(self, directory, entries);
    plain.add(plainScan, directory, entries);
    copy.push_back(copyAndSync(directory));
    wc.push_back(runProcess({"wc", "-l", kScoreFile}, directory).wallSeconds);
    trueProcess.push_back(runProcess({"true"}, directory).wallSeconds);
  }
  return {vector.figures(), plain.figures(), median(copy), median(wc), median(trueProcess)};
}

void printRow(int entries, double mib, const char* way, const WayFigures& w, const Figures& f) {
  std::printf(
      "%9d %7.2f %-6s | %8.2f %8.2f %9.2f %6.2f | %8.2f %8.2f %8.2f %6.2f | %6.2f | %9ld %9ld\n",
      entries, mib, way, w.save * 1e3, w.saveProcess * 1e3, f.copy * 1e3, w.save / f.copy,
      w.list * 1e3, w.listProcess * 1e3, f.wc * 1e3, w.list / f.wc, f.trueProcess * 1e3,
      w.savePeakKib, w.listPeakKib);
}

int table(const std::string& self, const std::string& plainScan) {
  std::printf("Median of %d runs; ms. 'in' is timed inside the child, 'proc' the whole\n", kRuns);
  std::printf("child process like the cp and wc baselines ('true' = bare process start).\n");
  std::printf("'vector': the byte scanner's vector compares; 'plain': one byte at a time.\n\n");
  std::printf("%9s %7s %-6s | %8s %8s %9s %6s | %8s %8s %8s %6s | %6s | %9s %9s\n", "entries",
              "MiB", "scan", "save in", "proc", "cp+fsync", "ratio", "list in", "proc", "wc -l",
              "ratio", "true", "save KiB", "list KiB");
  std::vector<Figures> all;
  constexpr std::array kSizes = {1'000, 100'000, 1'000'000};
  for (const int entries : kSizes) {
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("rimo-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(directory);
    // Made by a child: the parent stays small, since a spawned child counts
    // the parent's memory as its own until it starts its program.
    runProcess({self, "make", std::to_string(entries)}, directory);
    const double mib =
        static_cast<double>(std::filesystem::file_size(directory / kScoreFile)) / (1024.0 * 1024.0);
    const Figures f = measure(self, plainScan, directory, entries);
    std::filesystem::remove_all(directory);
    printRow(entries, mib, "vector", f.vector, f);
    printRow(entries, mib, "plain", f.plain, f);
    all.push_back(f);
  }
  for (const auto& [way, of] :
       {std::pair{"vector", &Figures::vector}, {"plain", &Figures::plain}}) {
    const WayFigures& first = all.front().*of;
    const WayFigures& last = all.back().*of;
    std::printf("peak memory (%s), 10^6 entries against 10^3: save %+ld KiB, list %+ld KiB\n", way,
                last.savePeakKib - first.savePeakKib, last.listPeakKib - first.listPeakKib);
  }
  constexpr double kRatioLimit = 1.5;
  std::printf("\n");
  for (std::size_t i = 0; i < kSizes.size(); ++i) {
    const Figures& f = all[i];
    const std::string size = std::to_string(kSizes[i]) + " entries";
    rimo::bench::reportAgainstLimit("save into " + size + " / cp + fsync", f.vector.save / f.copy,
                                    "x", kRatioLimit);
    rimo::bench::reportAgainstLimit("entering the list of " + size + " / wc -l",
                                    f.vector.list / f.wc, "x", kRatioLimit);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  if (argc == 3 && std::string(argv[1]) == "save") return childSave(std::strtof(argv[2], nullptr));
  if (argc == 2 && std::string(argv[1]) == "list") return childList();
  if (argc == 3 && std::string(argv[1]) == "make") return childMake(std::atoi(argv[2]));
  return table(self,
               (std::filesystem::path(self).parent_path() / "score_file_plain_scan").string());
}
