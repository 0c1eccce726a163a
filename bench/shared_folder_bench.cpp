// Saves into a shared WebDAV folder on Debian's Apache, started here on
// 127.0.0.1: one save into a file of 100,000 entries beside its baseline,
// libcurl fetching the same file and storing the same bytes over one
// connection (what any save must do at least); and 32 programs released
// together into one folder, their mean time per save.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "classroom/dav_server.h"
#include "files/webdav/curl_transport.h"
#include "files/webdav/webdav_file_system.h"
#include "game/score_file/score_file.h"
#include "support/child_process.h"
#include "support/file_bytes.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kEntries = 100'000;
constexpr int kRepeats = 15;
constexpr int kSavers = 32;
constexpr int kRounds = 5;
const std::string kFile = "rimo.dat";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::string fileOf(int entries) {
  std::string bytes;
  for (int i = entries; i > 0; --i) {
    bytes += "Pelaaja" + std::to_string(i) + "\r\n " + std::to_string(i) + " \r\n";
  }
  return bytes;
}

// One save of ours, median of kRepeats, and the baseline's, alternating.
void bigFile(rimo::test::DavServer& server) {
  const std::string bytes = fileOf(kEntries);
  rimo::test::writeFile(server.folder() / kFile, bytes);
  const auto transport = rimo::makeCurlTransport();
  const auto files = rimo::makeWebDavFileSystem(*transport, {server.folderUrl()});
  std::vector<double> saves;
  std::vector<double> baseline;
  for (int i = 0; i < kRepeats; ++i) {
    auto start = Clock::now();
    rimo::insertScore(*files, kFile, {"Uusi", 50'000});
    saves.push_back(msSince(start));
    start = Clock::now();
    rimo::HttpRequest get{"GET",  server.folderUrl() + kFile, {}, {},
                          10'000, rimo::kMaxSharedFileBytes};
    const rimo::HttpResponse file = transport->send(get);
    rimo::HttpRequest put{"PUT", server.folderUrl() + "copy.dat", {}, file.body, 10'000, 1 << 16};
    const rimo::HttpResponse stored = transport->send(put);
    baseline.push_back(msSince(start));
    if (file.status != 200 || stored.status / 100 != 2) std::printf("baseline failed\n");
  }
  const double ours = median(saves);
  const double theirs = median(baseline);
  std::printf(
      "save into a shared file of %d entries (%zu bytes): %.1f ms; libcurl GET + PUT of "
      "the same bytes: %.1f ms; ratio %.2f (limit 2.00)%s\n",
      kEntries, bytes.size(), ours, theirs, ours / theirs,
      ours / theirs <= 2.0 ? "" : "  OVER THE LIMIT");
}

void concurrentSavers(rimo::test::DavServer& server) {
  rimo::test::writeFile(server.folder() / kFile, fileOf(1'000));
  std::vector<double> perSave;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> commands;
    commands.reserve(kSavers);
    for (int i = 0; i < kSavers; ++i) {
      commands.push_back({SHARED_SAVE_DRIVER, server.folderUrl(), "P" + std::to_string(i),
                          std::to_string(100 + i), "rimo", "60", "0"});
    }
    rimo::test::GatedStart savers(commands);
    const auto start = Clock::now();
    savers.release();
    for (const int status : savers.waitAll()) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("a save failed\n");
    }
    perSave.push_back(msSince(start) / kSavers);
  }
  std::printf(
      "%d programs saving at once into a file of 1,000 entries: %.1f ms per save "
      "(median of %d rounds, wall time over the savers)\n",
      kSavers, median(perSave), kRounds);
}

}  // namespace

int main() {
  rimo::test::DavServer server;
  bigFile(server);
  concurrentSavers(server);
  return 0;
}
