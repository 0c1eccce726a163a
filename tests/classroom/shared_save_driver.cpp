// One save, as the program's save step makes it with a shared folder set:
// `shared_save_driver FOLDER_URL NAME SCORE [rimo|vukerimo [LOCK_SECONDS
// [HOLD_MS [REPORT]]]]`. The current directory holds the player's own files.
// LOCK_SECONDS is the server's time-out of the save's lock (short in tests);
// HOLD_MS widens the window between reading the old file and sending the
// new one, as a slow network would. SCORE "list" saves nothing. With REPORT,
// the save is followed by the score list's step (shown once, left with Esc)
// and one more read of the shared file; REPORT gets the line
// "SAVE_MS WAIT_MS REQUESTS READ END_MS LIST_MS LIST_REQUESTS" (WAIT_MS: from
// the start until the lock was held or given up; REQUESTS: the save's; READ:
// 1 when the read ended well; END_MS: when the save ended, in ms since 1970;
// LIST_*: the list step's) and REPORT.read the bytes read. Exit status 0
// when the step ended (in the shared file or kept in the own files), 1 with
// the failure's message.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "classroom/save_report.h"
#include "files/posix/posix_file_system.h"
#include "files/webdav/curl_transport.h"
#include "files/webdav/shared_setting.h"
#include "files/webdav/webdav_file_system.h"
#include "support/save_one_entry.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The transport, with a pause before each request that sends a new file;
// counts the requests and times the wait for the lock.
class SlowSends final : public rimo::HttpTransport {
 public:
  SlowSends(rimo::HttpTransport& inner, int holdMs) : inner_(inner), holdMs_(holdMs) {}
  rimo::HttpResponse send(const rimo::HttpRequest& request) override {
    if (request.method == "PUT") pause(holdMs_);
    ++requests_;
    rimo::HttpResponse response = inner_.send(request);
    if (request.method == "LOCK" && !locked_) {
      waitMs_ = msSince(start_);
      locked_ = response.status / 100 == 2;
    }
    return response;
  }
  void pause(int ms) override { inner_.pause(ms); }
  std::int64_t nowMs() override { return inner_.nowMs(); }

  int requests() const { return requests_; }
  double waitMs() const { return waitMs_; }

 private:
  rimo::HttpTransport& inner_;
  int holdMs_;
  Clock::time_point start_ = Clock::now();
  int requests_ = 0;
  bool locked_ = false;
  double waitMs_ = 0;
};

// The score list's read of the shared file: true and its bytes when whole.
bool readShared(rimo::FileSystem& shared, const std::string& name, std::string& bytes) {
  try {
    const std::unique_ptr<rimo::FileHandle> file = shared.openForReading(name);
    std::array<std::byte, 64 * 1024> buffer{};
    while (const std::size_t n = file->read(buffer)) {
      bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
    }
    return true;
  } catch (const rimo::Failure& failure) {
    std::fprintf(stderr, "%s in %s\n", failure.what(), failure.where().c_str());
    return false;
  }
}

// The score list's step as the program shows it after a save, left at once.
void showList(rimo::FileSystem& shared, bool vukerimo, const char* name, const char* score) {
  rimo::HeadlessPlatform platform;
  rimo::Console console(platform, shared);
  rimo::CarriedState state{false, name, std::strtof(score, nullptr)};
  platform.press(rimo::Keystroke{27, 1});
  try {
    rimo::scoreList(vukerimo ? rimo::kVukerimoSettings : rimo::kRimoSettings, state, console);
  } catch (const rimo::Failure& failure) {
    std::fprintf(stderr, "%s in %s\n", failure.what(), failure.where().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 8) {
    std::fprintf(stderr,
                 "usage: %s FOLDER_URL NAME SCORE [rimo|vukerimo [LOCK_SECONDS [HOLD_MS "
                 "[REPORT]]]]\n",
                 argv[0]);
    return 2;
  }
  const bool vukerimo = argc > 4 && std::string(argv[4]) == "vukerimo";
  rimo::WebDavOptions options{argv[1]};
  if (argc > 5) options.lockSeconds = std::atoi(argv[5]);
  const int holdMs = argc > 6 ? std::atoi(argv[6]) : 0;
  // The school's authority as the programs take it; why a save fell back
  // on the standard output, for the tests to read.
  const std::unique_ptr<rimo::HttpTransport> curl =
      rimo::makeCurlTransport(rimo::sharedScoresTls());
  options.reportFallback = [](const std::string& why) {
    std::printf("fallback: %s\n", why.c_str());
  };
  // Each program its own pauses, as the game's programs have.
  options.jitterSeed = std::random_device{}();
  SlowSends slow(*curl, holdMs);
  const std::unique_ptr<rimo::FileSystem> own = rimo::makeCurrentDirectoryFileSystem();
  options.ownFiles = own.get();
  const std::unique_ptr<rimo::FileSystem> shared = rimo::makeWebDavFileSystem(slow, options);
  const Clock::time_point start = Clock::now();
  // SCORE "list": no save, only the list, as a program that starts on it.
  const bool listOnly = std::string(argv[3]) == "list";
  const int status = listOnly ? 0 : rimo::test::saveOneEntry(*shared, vukerimo, argv[2], argv[3]);
  if (argc > 7) {
    rimo::test::SaveReport report;
    report.saveMs = msSince(start);
    report.endEpochMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    report.requests = slow.requests();
    const Clock::time_point listStart = Clock::now();
    showList(*shared, vukerimo, argv[2], argv[3]);
    report.listMs = msSince(listStart);
    report.listRequests = slow.requests() - report.requests;
    report.readWhole = readShared(*shared, vukerimo ? "vukerimo.dat" : "rimo.dat", report.read);
    report.waitMs = slow.waitMs();
    rimo::test::writeSaveReport(argv[7], report);
  }
  return status;
}
