// The real programs, started as a player starts them, under an X server:
// the time from exec to the window's first picture and to the whole intro,
// and the processor time the program takes per second on each screen of a
// `rimo` run played with XTest keys. The programs are not touched: the probe
// watches their window through DAMAGE and reads /proc/PID/stat.
//
//   program_probe BUILD_DIR [X_SERVER_PID]
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "platform/headless/headless_platform.h"
#include "support/child_process.h"
#include "support/figures.h"
#include "support/program_run.h"
#include "support/x_session.h"

namespace rimo::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kStartsPerEdition = 10;
constexpr std::uint64_t kMsNs = 1'000'000;
constexpr std::uint64_t kStartTimeoutNs = 10'000 * kMsNs;
constexpr double kFirstFrameLimitMs = 150;
constexpr double kWaitingLimitPercent = 1;
constexpr double kRunningLimitPercent = 5;

void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// The intro as the headless machine draws it: what the window must show.
Frame introFrame(const EditionSettings& settings) {
  HeadlessPlatform platform;
  const std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  Console console(platform, *files);
  Frame intro{};
  platform.at(kMsNs, [&] { intro = console.screen.frame(); });
  platform.closeWindowAt(2 * kMsNs);
  CarriedState state;
  runFlow(settings, state, console);
  return intro;
}

struct Start {
  double firstFrameMs = 0;
  double introMs = 0;
  Window window = 0;
};

// Follows the program's new windows from its exec until one shows the intro.
Start awaitIntro(XSession& x, ProgramRun& run, const Frame& intro) {
  Start start;
  std::optional<std::uint64_t> firstFrameNs;
  const std::uint64_t deadline = run.startedNs() + kStartTimeoutNs;
  for (std::uint64_t now = steadyNowNs(); now < deadline; now = steadyNowNs()) {
    XEvent event;
    if (!x.nextEvent(event, deadline - now)) continue;
    if (event.type == CreateNotify) x.watchDamage(event.xcreatewindow.window);
    if (!x.isDamage(event)) continue;
    const std::uint64_t ns = steadyNowNs();
    if (!firstFrameNs) firstFrameNs = ns;
    x.repairDamage(event);
    const Window window = reinterpret_cast<const XDamageNotifyEvent&>(event).drawable;
    const std::optional<std::vector<std::uint8_t>> shown = x.read(window);
    if (shown && std::equal(shown->begin(), shown->end(), intro.begin())) {
      start.firstFrameMs = static_cast<double>(*firstFrameNs - run.startedNs()) / 1e6;
      start.introMs = static_cast<double>(ns - run.startedNs()) / 1e6;
      start.window = window;
      return start;
    }
  }
  throw std::runtime_error("the program showed no intro within 10 s");
}

void probeStartUp(XSession& x, const fs::path& buildDir, const char* edition,
                  const EditionSettings& settings) {
  const Frame intro = introFrame(settings);
  std::vector<double> firstFrame, wholeIntro;
  for (int i = 0; i < kStartsPerEdition; ++i) {
    x.discardEvents();
    ProgramRun run(buildDir / edition);
    const Start start = awaitIntro(x, run, intro);
    firstFrame.push_back(start.firstFrameMs);
    wholeIntro.push_back(start.introMs);
    run.terminate();
  }
  const std::string name(edition);
  reportHeading("Start-up of " + name + " (exec -> window picture, " +
                std::to_string(kStartsPerEdition) + " starts)");
  reportFigure("exec -> first picture in the window, p50", percentile(firstFrame, 50), "ms", "");
  reportAgainstLimit("exec -> first picture in the window, max", percentile(firstFrame, 100), "ms",
                     kFirstFrameLimitMs);
  reportFigure("exec -> the whole intro shown (pixel-exact), p50", percentile(wholeIntro, 50), "ms",
               "");
  reportAgainstLimit("exec -> the whole intro shown (pixel-exact), max",
                     percentile(wholeIntro, 100), "ms", kFirstFrameLimitMs);
}

// User plus system time of a process so far, in seconds.
double processorSeconds(pid_t pid, std::optional<pid_t> ofProcess = std::nullopt) {
  std::ifstream stat(ofProcess ? "/proc/" + std::to_string(*ofProcess) + "/task/" +
                                     std::to_string(pid) + "/stat"
                               : "/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> field{std::istream_iterator<std::string>(fields), {}};
  if (field.size() < 13) throw std::runtime_error("cannot read /proc/PID/stat");
  // Fields 14 and 15 of the line; the list starts at field 3.
  return (std::stod(field[11]) + std::stod(field[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Processor seconds so far of each thread, by thread name (numbered pools
// such as llvmpipe-0.. together); the main thread is "main".
std::map<std::string, double> threadSeconds(pid_t pid) {
  std::map<std::string, double> seconds;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (task.path().filename() == std::to_string(pid)) name = "main";
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name.back()))) {
      while (std::isdigit(static_cast<unsigned char>(name.back()))) name.pop_back();
      name += '*';
    }
    try {
      seconds[name] += processorSeconds(std::stol(task.path().filename()), pid);
    } catch (const std::exception&) {
      // The thread ended meanwhile.
    }
  }
  return seconds;
}

std::string peakMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  }
  return "unknown";
}

// Processor time of the program (and of the X server, when known) over a
// stretch of wall time, as a percentage of one core.
class CpuMeter {
 public:
  CpuMeter(pid_t program, std::optional<pid_t> server) : program_(program), server_(server) {}

  void measure(const std::string& screen, double seconds, double limitPercent,
               const std::function<void()>& meanwhile = {}) {
    const std::uint64_t fromNs = steadyNowNs();
    const double programFrom = processorSeconds(program_);
    const double serverFrom = server_ ? processorSeconds(*server_) : 0;
    const std::map<std::string, double> threadsFrom = threadSeconds(program_);
    if (meanwhile) meanwhile();
    sleepMs(seconds * 1000 - static_cast<double>(steadyNowNs() - fromNs) / 1e6);
    const double wall = static_cast<double>(steadyNowNs() - fromNs) / 1e9;
    reportAgainstLimit(screen + " (" + std::to_string(static_cast<int>(seconds)) + " s)",
                       100 * (processorSeconds(program_) - programFrom) / wall, "%", limitPercent);
    std::string threads;
    for (const auto& [name, seconds] : threadSeconds(program_)) {
      const auto from = threadsFrom.find(name);
      const double percent =
          100 * (seconds - (from != threadsFrom.end() ? from->second : 0)) / wall;
      char share[64];
      std::snprintf(share, sizeof share, "%s%s %.1f", threads.empty() ? "" : ", ", name.c_str(),
                    percent);
      if (percent >= 0.1) threads += share;
    }
    std::printf("    by thread (%% of a core): %s\n", threads.empty() ? "none" : threads.c_str());
    if (server_) {
      reportFigure("  the X server meanwhile",
                   100 * (processorSeconds(*server_) - serverFrom) / wall, "%",
                   "Xvfb, not the program's");
    }
  }

 private:
  pid_t program_;
  std::optional<pid_t> server_;
};

void typeText(XSession& x, const std::string& text) {
  for (char c : text) {
    x.tap(static_cast<KeySym>(c));
    sleepMs(30);
  }
}

// A whole `rimo` run: each screen held long enough to measure, then left
// with the player's key. The score file at the end shows that every screen
// was passed and every press counted.
void probeProcessorTime(XSession& x, const fs::path& buildDir, std::optional<pid_t> server) {
  constexpr int kPressesPerSecond = 10;
  constexpr int kPressSeconds = 8;
  const Frame intro = introFrame(kRimoSettings);
  x.discardEvents();
  ProgramRun run(buildDir / "rimo");
  const Window window = awaitIntro(x, run, intro).window;
  x.focus(window);
  CpuMeter meter(run.pid(), server);
  reportHeading("Processor time per second of wall time, rimo under the X server (% of a core)");

  // From exec: the start-up and the first 10 s of the intro, where a sound
  // device opened at start would cost most.
  sleepMs(10'000 - static_cast<double>(steadyNowNs() - run.startedNs()) / 1e6);
  const double sinceExecS = static_cast<double>(steadyNowNs() - run.startedNs()) / 1e9;
  reportAgainstLimit("intro, its first 10 s from exec",
                     100 * processorSeconds(run.pid()) / sinceExecS, "%", kWaitingLimitPercent);
  meter.measure("intro", 10, kWaitingLimitPercent);
  x.tap(XK_Return);
  sleepMs(1000);
  meter.measure("game screen waiting for the first arrow", 10, kWaitingLimitPercent);
  x.tap(XK_Left);
  const std::uint64_t gameStartNs = steadyNowNs();
  sleepMs(1000);
  meter.measure("running game, no presses", 7, kRunningLimitPercent);
  meter.measure("running game, 10 alternating presses a second", kPressSeconds,
                kRunningLimitPercent, [&] {
                  for (int i = 0; i < kPressesPerSecond * kPressSeconds; ++i) {
                    x.tap(i % 2 == 0 ? XK_Right : XK_Left);
                    sleepMs(1000.0 / kPressesPerSecond);
                  }
                });
  sleepMs(21'000 - static_cast<double>(steadyNowNs() - gameStartNs) / 1e6);  // time is up at 19.9 s
  meter.measure("name entry", 10, kWaitingLimitPercent);
  typeText(x, "bench");
  x.tap(XK_Return);
  sleepMs(1000);
  meter.measure("score list", 10, kWaitingLimitPercent);
  const std::string memory = peakMemory(run.pid());
  x.tap(XK_Escape);
  const std::optional<int> status = run.awaitExit(5'000 * kMsNs);

  std::ifstream scores(run.directory() / "rimo.dat", std::ios::binary);
  const std::string saved((std::istreambuf_iterator<char>(scores)), {});
  std::printf("  peak resident memory of the program:%s\n", memory.c_str());
  std::printf("  exit status after Esc on the score list: %s\n",
              status ? std::to_string(*status).c_str() : "still running after 5 s");
  std::string shown;
  for (char c : saved)
    shown += c == '\r' ? std::string("\\r") : c == '\n' ? "\\n" : std::string(1, c);
  std::printf("  rimo.dat afterwards (expected \"bench\" with %d): %s\n",
              1 + kPressesPerSecond * kPressSeconds, shown.c_str());
}

}  // namespace
}  // namespace rimo::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: program_probe BUILD_DIR [X_SERVER_PID]\n");
    return 2;
  }
  try {
    const std::filesystem::path buildDir = std::filesystem::absolute(argv[1]);
    std::optional<pid_t> server;
    if (argc > 2) server = static_cast<pid_t>(std::stol(argv[2]));
    // One connection throughout: an X server resets when its last client
    // leaves, and would refuse the next one for a moment.
    rimo::bench::XSession x;
    x.watchNewWindows();
    rimo::bench::probeStartUp(x, buildDir, "vukerimo", rimo::kVukerimoSettings);
    rimo::bench::probeStartUp(x, buildDir, "rimo", rimo::kRimoSettings);
    rimo::bench::probeProcessorTime(x, buildDir, server);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "program_probe: %s\n", error.what());
    return 1;
  }
}
