// The shared folder over a network of the benchmark's own: a server host
// (Debian's Apache) and thirty player hosts in network namespaces, each
// player's link delaying 25 ms each way (a 50 ms round trip, no loss). One
// save and one showing of the list, their requests and times, beside the
// floor of the same link: libcurl's LOCK + GET + PUT + UNLOCK over one
// connection (what any locked save must send at least) and one GET; then
// thirty programs saving at once, beside one LOCK and thirty locked spans
// (GET + PUT + UNLOCK) one after another: one lock, held in turn.
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "classroom/class_network.h"
#include "classroom/save_report.h"
#include "files/webdav/curl_transport.h"
#include "files/webdav/webdav_protocol.h"
#include "support/child_process.h"
#include "support/figures.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kPlayers = 30;
constexpr int kRepeats = 10;
constexpr int kRounds = 3;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A save of `score` (or "list": only the list) by player `host`; what the
// program says of its fallbacks goes to its own log.
std::vector<std::string> saveOn(const rimo::test::ClassNetwork& network, int host,
                                const fs::path& own, const std::string& score) {
  return network.onHost(
      host, own,
      {"sh", "-c", "exec \"$@\" >>said.log 2>&1", "sh", SHARED_SAVE_DRIVER, network.folderUrl(),
       "P" + score, score, "rimo", "60", "0", (own / "report").string()});
}

bool keeps(const fs::path& own) { return fs::exists(own / "rimo.dat.kept"); }

// The floor, on player 1's side of the link: this thread joins its network
// namespace, and libcurl then speaks from there.
struct Floor {
  std::vector<double> saveMs;
  std::vector<double> lockedMs;  // from the LOCK's answer to the UNLOCK's
  std::vector<double> getMs;
};

Floor measureFloor(const rimo::test::ClassNetwork& network) {
  Floor floor;
  std::thread thread([&] {
    const int fd = ::open(("/run/netns/" + network.hostNamespace(1)).c_str(), O_RDONLY);
    if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) return;
    ::close(fd);
    const auto curl = rimo::makeCurlTransport();
    const std::string url = network.folderUrl() + "floor.dat";
    const std::string lockBody =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:lockinfo xmlns:D=\"DAV:\"><D:lockscope>"
        "<D:exclusive/></D:lockscope><D:locktype><D:write/></D:locktype></D:lockinfo>";
    for (int i = 0; i < kRepeats; ++i) {
      const auto start = Clock::now();
      rimo::HttpRequest lock{
          "LOCK",
          url,
          {{"Depth", "0"}, {"Timeout", "Second-60"}, {"Content-Type", "application/xml"}},
          lockBody,
          10'000,
          1 << 16};
      const rimo::HttpResponse locked = curl->send(lock);
      const auto lockedAt = Clock::now();
      const std::string token(rimo::headerValue(locked.headers, "Lock-Token").value_or(""));
      rimo::HttpRequest get{"GET", url, {}, {}, 10'000, 1 << 20};
      curl->send(get);
      rimo::HttpRequest put{"PUT",           url,    {{"If", "(" + token + ")"}},
                            "P1\r\n 1 \r\n", 10'000, 1 << 16};
      curl->send(put);
      rimo::HttpRequest unlock{"UNLOCK", url, {{"Lock-Token", token}}, {}, 10'000, 1 << 16};
      const rimo::HttpResponse unlocked = curl->send(unlock);
      floor.saveMs.push_back(msSince(start));
      floor.lockedMs.push_back(msSince(lockedAt));
      if (locked.status != 200 || unlocked.status / 100 != 2) std::printf("the floor failed\n");
      const auto getStart = Clock::now();
      curl->send(get);
      floor.getMs.push_back(msSince(getStart));
    }
  });
  thread.join();
  return floor;
}

std::int64_t epochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

int main() try {
  rimo::test::ClassNetwork network(kPlayers, {25, 0, 0});
  if (!network.unavailable().empty()) {
    std::printf("no network of its own: %s\n", network.unavailable().c_str());
    return 1;
  }
  char pattern[] = "/tmp/rimo-bench-players-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const fs::path players = pattern;
  for (int i = 1; i <= kPlayers; ++i) fs::create_directories(players / std::to_string(i));

  const Floor floor = measureFloor(network);
  if (floor.saveMs.empty()) {
    std::printf("cannot join the player's network namespace\n");
    return 1;
  }
  const double floorSave = rimo::bench::percentile(floor.saveMs, 50);
  const double floorGet = rimo::bench::percentile(floor.getMs, 50);
  // Thirty saves under one lock follow each other: each holds it for at
  // least its GET, PUT and UNLOCK, and the first must LOCK before.
  const double floorLocked = rimo::bench::percentile(floor.lockedMs, 50);
  const double floorThirty = kPlayers * floorLocked + (floorSave - floorLocked);

  std::vector<double> saveMs, saveRequests, listMs, listRequests;
  for (int i = 0; i < kRepeats; ++i) {
    const fs::path own = players / "1";
    int status = rimo::test::runToEnd(saveOn(network, 1, own, std::to_string(1000 + i)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || keeps(own)) {
      std::printf("a save failed\n");
    }
    const rimo::test::SaveReport report = rimo::test::readSaveReport(own / "report");
    saveMs.push_back(report.saveMs);
    saveRequests.push_back(report.requests);
    // The list as a program that has not read the file yet shows it.
    status = rimo::test::runToEnd(saveOn(network, 2, players / "2", "list"));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("a list failed\n");
    const rimo::test::SaveReport list = rimo::test::readSaveReport(players / "2" / "report");
    listMs.push_back(list.listMs);
    listRequests.push_back(list.listRequests);
  }
  rimo::bench::reportHeading("one player alone, 50 ms round trip (median of 10)");
  const double save = rimo::bench::percentile(saveMs, 50);
  rimo::bench::reportFigure("requests per save", rimo::bench::percentile(saveRequests, 50), "",
                            "floor: 4 (LOCK, GET, PUT, UNLOCK)");
  rimo::bench::reportAgainstLimit("time per save", save, "ms", 1.5 * floorSave);
  rimo::bench::reportFigure("  floor: libcurl LOCK + GET + PUT + UNLOCK", floorSave, "ms",
                            "one connection, same link");
  rimo::bench::reportAgainstLimit("requests per list shown (by a program just started)",
                                  rimo::bench::percentile(listRequests, 50), "", 2);
  rimo::bench::reportAgainstLimit("time per list shown", rimo::bench::percentile(listMs, 50), "ms",
                                  2 * floorGet);
  rimo::bench::reportFigure("  floor: libcurl GET", floorGet, "ms", "one connection, same link");

  std::vector<double> lastMs, requestsPerSave, waitP95;
  int kept = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::vector<std::string>> commands;
    for (int i = 1; i <= kPlayers; ++i) {
      commands.push_back(
          saveOn(network, i, players / std::to_string(i), std::to_string(2000 + round * 100 + i)));
    }
    rimo::test::GatedStart savers(commands);
    const std::int64_t start = epochMs();
    savers.release();
    for (const int status : savers.waitAll()) {
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("a save failed\n");
    }
    double last = 0;
    double requests = 0;
    std::vector<double> waits;
    for (int i = 1; i <= kPlayers; ++i) {
      const rimo::test::SaveReport report =
          rimo::test::readSaveReport(players / std::to_string(i) / "report");
      last = std::max(last, static_cast<double>(report.endEpochMs - start));
      requests += report.requests;
      waits.push_back(report.waitMs);
      if (keeps(players / std::to_string(i))) {
        ++kept;
        fs::remove(players / std::to_string(i) / "rimo.dat.kept");
      }
    }
    lastMs.push_back(last);
    requestsPerSave.push_back(requests / kPlayers);
    waitP95.push_back(rimo::bench::percentile(waits, 95));
  }
  rimo::bench::reportHeading("30 players saving at once, 50 ms round trip (median of 3 rounds)");
  rimo::bench::reportAgainstLimit("the last of 30 saves done after",
                                  rimo::bench::percentile(lastMs, 50), "ms", 2 * floorThirty);
  rimo::bench::reportFigure("  floor: one LOCK, then 30 x GET + PUT + UNLOCK", floorThirty, "ms",
                            "one lock, held in turn");
  rimo::bench::reportFigure("requests per save", rimo::bench::percentile(requestsPerSave, 50), "",
                            "floor: 4");
  rimo::bench::reportFigure("wait for the lock, p95", rimo::bench::percentile(waitP95, 50), "ms",
                            "bound: 10,000 ms");
  rimo::bench::reportAgainstLimit("saves that reached the bound and kept their result", kept,
                                  "of 90", 0);
  std::error_code ignored;
  fs::remove_all(players, ignored);
  return 0;
} catch (const std::exception& error) {
  std::printf("class_network_bench: %s\n", error.what());
  return 1;
}
