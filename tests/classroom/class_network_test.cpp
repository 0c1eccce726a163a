// A class on a real network, simulated: a server host (Debian's Apache) and
// thirty player hosts in network namespaces, every player's link delaying
// 20 ± 10 ms each way and losing 1 % of the packets. Thirty desktop save
// programs save at once, as a class does when its games run out together:
// nothing is lost, every read of the list is whole, and each wait ends
// within the save's bound; a save that reaches the bound keeps its result
// and the player's next save sends it. Then five hosts are cut off for 30 s
// in the middle of their saves: their results are kept and sent once the
// network is back, and no other player waits past the bound.
#include "classroom/class_network.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

#include "classroom/save_report.h"
#include "support/child_process.h"
#include "support/concurrent_reads.h"
#include "support/file_bytes.h"
#include "support/percentile.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

constexpr int kPlayers = 30;
const std::string kFile = "rimo.dat";
// Where a save that did not get through keeps its result.
const std::string kKept = "rimo.dat.kept";
// A save's lock wait ends within this (the local lock's bound, whatever each
// answer takes), and a little more for the start of the program and the
// last answer under way.
constexpr double kWaitBoundMs = 10'000;
constexpr double kWaitSlackMs = 1'000;

std::int64_t epochMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
      .count();
}

struct PlayerSave : test::SaveReport {
  bool keptOwn = false;  // the result waits in the player's own files
};

// The players, each with own files in a directory of its own.
class Class {
 public:
  explicit Class(test::ClassNetwork& network) : network_(network) {
    char pattern[] = "/tmp/rimo-players-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no directory for the players");
    root_ = pattern;
    for (int i = 1; i <= kPlayers; ++i) fs::create_directories(own(i));
  }
  ~Class() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  fs::path own(int host) const { return root_ / ("p" + std::to_string(host)); }

  // Every player in `hosts` saves its entry, all released at once; the
  // reports in the order of `hosts`, and when the last save ended (ms after
  // the release).
  std::vector<PlayerSave> save(const std::vector<int>& hosts,
                               const std::vector<ScoreEntry>& entries, int lockSeconds,
                               double& lastEndMs, const std::function<void()>& whileSaving = {}) {
    std::vector<std::vector<std::string>> commands;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      commands.push_back(
          network_.onHost(hosts[i], own(hosts[i]),
                          {SHARED_SAVE_DRIVER, network_.folderUrl(), entries[i].name,
                           std::to_string(static_cast<int>(entries[i].score)), "rimo",
                           std::to_string(lockSeconds), "0", (own(hosts[i]) / "report").string()}));
    }
    test::GatedStart savers(commands);
    const std::int64_t start = epochMs();
    savers.release();
    if (whileSaving) whileSaving();
    const std::vector<int> statuses = savers.waitAll();
    std::vector<PlayerSave> reports;
    lastEndMs = 0;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0)
          << "host " << hosts[i] << "'s save did not end well";
      reports.push_back(
          {test::readSaveReport(own(hosts[i]) / "report"), fs::exists(own(hosts[i]) / kKept)});
      lastEndMs = std::max(lastEndMs, static_cast<double>(reports.back().endEpochMs - start));
    }
    return reports;
  }

 private:
  test::ClassNetwork& network_;
  fs::path root_;
};

std::vector<int> allHosts() {
  std::vector<int> hosts;
  for (int i = 1; i <= kPlayers; ++i) hosts.push_back(i);
  return hosts;
}

void printFigures(const std::string& what, const std::vector<PlayerSave>& reports,
                  double lastEndMs) {
  std::vector<double> waits;
  int requests = 0;
  int maxRequests = 0;
  int kept = 0;
  for (const PlayerSave& report : reports) {
    waits.push_back(report.waitMs);
    requests += report.requests;
    maxRequests = std::max(maxRequests, report.requests);
    kept += report.keptOwn ? 1 : 0;
  }
  std::printf(
      "%s: the last of %zu saves done after %.1f s; waits for the lock p50 %.0f ms, p95 %.0f "
      "ms, max %.0f ms; %.1f requests per save (max %d); %d kept in the own files\n",
      what.c_str(), reports.size(), lastEndMs / 1000, test::percentile(waits, 50),
      test::percentile(waits, 95), test::percentile(waits, 100),
      static_cast<double>(requests) / static_cast<double>(reports.size()), maxRequests, kept);
}

// Each read the players made after their saves is a whole file in order,
// holding at least the player's own entry when it went in.
void expectWholeReads(const std::vector<PlayerSave>& reports,
                      const std::vector<ScoreEntry>& entries) {
  for (std::size_t i = 0; i < reports.size(); ++i) {
    SCOPED_TRACE("player " + std::to_string(i + 1));
    EXPECT_TRUE(reports[i].readWhole) << "the list's read failed";
    test::GrowingFileCheck check(1);
    check.check(reports[i].read);
    for (const std::string& fault : check.faults()) ADD_FAILURE() << fault;
    if (!reports[i].keptOwn) {
      EXPECT_NE(reports[i].read.find(entries[i].name + "\r\n"), std::string::npos)
          << "the list lacks the player's own result";
    }
  }
}

// How often each name stands in the shared file, which must be whole and in
// order.
std::map<std::string, int> namesIn(const std::string& bytes) {
  test::GrowingFileCheck check(0);
  check.check(bytes);
  for (const std::string& fault : check.faults()) ADD_FAILURE() << "the shared file: " << fault;
  std::map<std::string, int> names;
  for (const ScoreEntry& entry : test::completeEntries(test::readByTheRules(bytes))) {
    ++names[entry.name];
  }
  return names;
}

// Each entry of `entries` (player i + 1's) stands in the shared file or
// waits in its player's own files; `stored` counts those that went in.
void expectStoredOrKept(const test::ClassNetwork& network, const Class& players,
                        const std::vector<ScoreEntry>& entries, int& stored) {
  const std::map<std::string, int> names = namesIn(test::contentOf(network.folder() / kFile));
  stored = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto found = names.find(entries[i].name);
    if (found != names.end()) {
      ++stored;
      continue;
    }
    const fs::path kept = players.own(static_cast<int>(i) + 1) / kKept;
    EXPECT_NE(test::contentOf(kept).find(entries[i].name + "\r\n"), std::string::npos)
        << entries[i].name << " is neither in the shared file nor kept";
  }
}

// The players that keep results save once more, a few at a time, until none
// keeps any (at most three turns); their new entries join `all`.
void sendWhatIsKept(Class& players, test::EntrySource& source, std::vector<ScoreEntry>& all) {
  for (int turn = 0; turn < 3; ++turn) {
    std::vector<int> keeping;
    std::vector<ScoreEntry> entries;
    for (int i = 1; i <= kPlayers; ++i) {
      if (!fs::exists(players.own(i) / kKept)) continue;
      keeping.push_back(i);
      entries.push_back(source.next("K" + std::to_string(i) + "-"));
    }
    if (keeping.empty()) return;
    double lastEndMs = 0;
    players.save(keeping, entries, 60, lastEndMs);
    all.insert(all.end(), entries.begin(), entries.end());
  }
}

// The shared file holds every entry of `all`; an entry stands twice only
// where a cut-off save's PUT was stored and its answer lost, at most
// `repeatsAllowed` times.
void expectAllStored(const test::ClassNetwork& network, const std::vector<ScoreEntry>& all,
                     int repeatsAllowed) {
  const std::map<std::string, int> names = namesIn(test::contentOf(network.folder() / kFile));
  int repeats = 0;
  for (const ScoreEntry& entry : all) {
    const auto found = names.find(entry.name);
    if (found == names.end()) {
      ADD_FAILURE() << entry.name << " was lost";
    } else {
      repeats += found->second - 1;
    }
  }
  EXPECT_EQ(names.size(), all.size()) << "entries nobody saved";
  EXPECT_LE(repeats, repeatsAllowed) << "results stored twice";
}

// The server's log of a failed run, beside the test's output.
void keepLog(const test::ClassNetwork& network) {
  const fs::path kept =
      fs::temp_directory_path() / ("rimo-class-network-" + std::to_string(epochMs()) + ".log");
  std::error_code ignored;
  fs::copy_file(network.accessLog(), kept, ignored);
  std::printf("the server's log: %s\n", kept.c_str());
}

TEST(ClassNetwork, ThirtyPlayersSaveAtOnceOverSlowLossyLinksLosingNothing) {
  test::ClassNetwork network(kPlayers, {20, 10, 1});
  if (!network.unavailable().empty()) GTEST_SKIP() << network.unavailable();
  Class players(network);
  test::EntrySource source{20270103};
  std::vector<ScoreEntry> entries;
  for (int i = 1; i <= kPlayers; ++i) entries.push_back(source.next("H" + std::to_string(i) + "-"));
  double lastEndMs = 0;
  const std::vector<PlayerSave> reports = players.save(allHosts(), entries, 60, lastEndMs);
  printFigures("30 hosts at once", reports, lastEndMs);
  expectWholeReads(reports, entries);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_LE(reports[i].waitMs, kWaitBoundMs + kWaitSlackMs) << "player " << i + 1;
  }
  int stored = 0;
  expectStoredOrKept(network, players, entries, stored);
  std::printf("%d of %d in the shared file at once, the others kept\n", stored, kPlayers);
  std::vector<ScoreEntry> all = entries;
  sendWhatIsKept(players, source, all);
  expectAllStored(network, all, 0);
  if (HasFailure()) keepLog(network);
}

// The first of the five to hold the lock is cut off between its LOCK and
// its PUT, the others while they wait for it: five saves in the middle.
TEST(ClassNetwork, FiveHostsCutOffForThirtySecondsMidSaveKeepTheirResults) {
  test::ClassNetwork network(kPlayers, {20, 10, 1});
  if (!network.unavailable().empty()) GTEST_SKIP() << network.unavailable();
  Class players(network);
  test::EntrySource source{20270104};
  const std::vector<int> cut = {1, 2, 3, 4, 5};
  std::vector<ScoreEntry> entries;
  for (int i = 1; i <= kPlayers; ++i) entries.push_back(source.next("C" + std::to_string(i) + "-"));
  std::vector<ScoreEntry> all = entries;
  // Short enough that the cut host's lock runs out within the partition.
  constexpr int kLockSeconds = 15;
  double lastEndMs = 0;
  std::int64_t cutAtMs = 0;
  const std::vector<PlayerSave> reports =
      players.save(allHosts(), entries, kLockSeconds, lastEndMs, [&] {
        // Cut when the server has granted one of the five its lock.
        for (int tries = 0; tries < 3000 && cutAtMs == 0; ++tries) {
          std::ifstream log(network.accessLog());
          std::string line;
          while (std::getline(log, line)) {
            std::istringstream fields(line);
            std::string address, method, path, status;
            fields >> address >> method >> path >> status;
            const bool ofTheFive = std::any_of(cut.begin(), cut.end(), [&](int host) {
              return address == test::ClassNetwork::address(host);
            });
            if (ofTheFive && method == "LOCK" && status == "200") {
              network.cut(cut);
              cutAtMs = epochMs();
              break;
            }
          }
          if (cutAtMs == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      });
  ASSERT_NE(cutAtMs, 0) << "none of the five got the lock";
  printFigures("30 hosts, 5 cut off", reports, lastEndMs);
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const bool isCut = i < cut.size();
    EXPECT_TRUE(!isCut || reports[i].keptOwn) << "cut host " << i + 1 << " kept nothing";
    EXPECT_LE(reports[i].waitMs, kWaitBoundMs + kWaitSlackMs)
        << "player " << i + 1 << " was held up past the bound";
  }
  int stored = 0;
  expectStoredOrKept(network, players, entries, stored);
  std::printf("%d of %d in the shared file during the partition, the others kept\n", stored,
              kPlayers);
  // The partition lasts 30 s from the cut, whatever the saves did.
  std::this_thread::sleep_until(Clock::time_point(std::chrono::milliseconds(cutAtMs + 30'000)));
  network.heal();
  // The network is back: everyone's next save sends what it kept.
  std::vector<ScoreEntry> next;
  for (int i = 1; i <= kPlayers; ++i) next.push_back(source.next("N" + std::to_string(i) + "-"));
  all.insert(all.end(), next.begin(), next.end());
  const std::vector<PlayerSave> after = players.save(allHosts(), next, kLockSeconds, lastEndMs);
  printFigures("30 hosts after the partition", after, lastEndMs);
  // A cut host's first save that got through took its kept result along (a
  // save that itself reached the bound keeps both for a later one).
  const std::map<std::string, int> inShared = namesIn(test::contentOf(network.folder() / kFile));
  for (int i = 1; i <= static_cast<int>(cut.size()); ++i) {
    if (!inShared.contains(next[i - 1].name)) continue;
    EXPECT_TRUE(inShared.contains(entries[i - 1].name))
        << "cut host " << i << "'s save went in without its kept result";
  }
  sendWhatIsKept(players, source, all);
  expectAllStored(network, all, static_cast<int>(cut.size()));
  if (HasFailure()) keepLog(network);
}

}  // namespace
}  // namespace rimo
