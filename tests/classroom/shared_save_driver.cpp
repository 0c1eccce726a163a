// One save, as the program's save step makes it with a shared folder set:
// `shared_save_driver FOLDER_URL NAME SCORE [rimo|vukerimo [LOCK_SECONDS
// [HOLD_MS]]]`. The current directory holds the player's own files.
// LOCK_SECONDS is the server's time-out of the save's lock (short in tests);
// HOLD_MS widens the window between reading the old file and sending the
// new one, as a slow network would. Exit status 0 when the step ended (in
// the shared file or kept in the own files), 1 with the failure's message.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "files/posix/posix_file_system.h"
#include "files/webdav/curl_transport.h"
#include "files/webdav/shared_setting.h"
#include "files/webdav/webdav_file_system.h"
#include "support/save_one_entry.h"

namespace {

// The transport, with a pause before each request that sends a new file.
class SlowSends final : public rimo::HttpTransport {
 public:
  SlowSends(rimo::HttpTransport& inner, int holdMs) : inner_(inner), holdMs_(holdMs) {}
  rimo::HttpResponse send(const rimo::HttpRequest& request) override {
    if (request.method == "PUT") pause(holdMs_);
    return inner_.send(request);
  }
  void pause(int ms) override { inner_.pause(ms); }
  std::int64_t nowMs() override { return inner_.nowMs(); }

 private:
  rimo::HttpTransport& inner_;
  int holdMs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr,
                 "usage: %s FOLDER_URL NAME SCORE [rimo|vukerimo [LOCK_SECONDS [HOLD_MS]]]\n",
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
  return rimo::test::saveOneEntry(*shared, vukerimo, argv[2], argv[3]);
}
