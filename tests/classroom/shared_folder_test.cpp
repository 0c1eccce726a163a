// Desktop programs saving into one shared folder on Debian's Apache
// (mod_dav_fs with a lock database), and on its nginx, lighttpd and rclone,
// each started on 127.0.0.1 by the test:
// many at once, killed inside their saves, with the server restarted under
// them, refused, without locks; nothing may be lost and every read of the
// shared file must be whole. Each save is a real save_driver process.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "classroom/dav_server.h"
#include "files/webdav/curl_transport.h"
#include "files/webdav/webdav_file_system.h"
#include "files/webdav/webdav_protocol.h"
#include "support/child_process.h"
#include "support/concurrent_reads.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/scoped_environment.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;

const std::string kFile = "rimo.dat";
const std::string kPending = "rimo.dat.kept";
// Short, so that a killed save's lock frees soon; only where no other save
// runs, as a save on a busy machine may take longer.
constexpr int kKilledLockSeconds = 1;
// Longer than any save here takes.
constexpr int kTestLockSeconds = 30;

// A request of our own, straight to the server.
HttpResponse request(const std::string& method, const std::string& url) {
  const std::unique_ptr<HttpTransport> curl = makeCurlTransport();
  HttpRequest r{method, url, {}, {}, 5'000, kMaxSharedFileBytes};
  return curl->send(r);
}

std::optional<std::string> sharedFile(const std::string& folderUrl) {
  const HttpResponse response = request("GET", folderUrl + kFile);
  if (response.status != 200) return std::nullopt;
  return response.body;
}

std::vector<std::string> saveCommand(const std::string& url, const ScoreEntry& entry,
                                     int holdMs = 0, int lockSeconds = kTestLockSeconds) {
  return {SHARED_SAVE_DRIVER,
          url,
          entry.name,
          std::to_string(static_cast<int>(entry.score)),
          "rimo",
          std::to_string(lockSeconds),
          std::to_string(holdMs)};
}

// Runs in `directory`, the player's own files; true when it ended well.
bool saveFrom(const fs::path& directory, const std::string& url, const ScoreEntry& entry) {
  test::ChildProcess child(saveCommand(url, entry), {directory});
  const int status = child.wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string bestFirst(std::vector<ScoreEntry> entries) {
  std::sort(entries.begin(), entries.end(),
            [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
  return test::fileBytesOf(entries);
}

// The file with an entry that repeats the one right before it left out, and
// how many were: every name of these tests is unique, so a repeat can only
// be a result sent twice.
std::string withoutRepeats(const std::string& bytes, int& repeats) {
  std::string kept;
  std::string previous;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t nameEnd = bytes.find("\r\n", at);
    const std::size_t scoreEnd =
        nameEnd == std::string::npos ? nameEnd : bytes.find("\r\n", nameEnd + 2);
    const std::string entry =
        bytes.substr(at, scoreEnd == std::string::npos ? scoreEnd : scoreEnd + 2 - at);
    if (entry == previous) {
      ++repeats;
    } else {
      kept += entry;
    }
    previous = entry;
    if (scoreEnd == std::string::npos) break;
    at = scoreEnd + 2;
  }
  return kept;
}

// The shared file's bytes through the product's WebDAV reading, made on the
// reader's thread; nullopt while there is none.
test::LoopingReader::Read sharedFileReads(const std::string& url) {
  return [url, curl = std::shared_ptr<HttpTransport>()]() mutable -> std::optional<std::string> {
    if (!curl) curl = makeCurlTransport();
    // A reader of its own for each read, as a program just started: one
    // kept would answer most reads from what it read last.
    const std::unique_ptr<FileSystem> shared = makeWebDavFileSystem(*curl, {url});
    std::string bytes;
    try {
      const std::unique_ptr<FileHandle> file = shared->openForReading(kFile);
      std::array<std::byte, 64 * 1024> buffer{};
      while (const std::size_t n = file->read(buffer)) {
        bytes.append(reinterpret_cast<const char*>(buffer.data()), n);
      }
    } catch (const Failure& failure) {
      if (failure.number() == FailureNumber::fileNotFound) return std::nullopt;
      throw;
    }
    return bytes;
  };
}

// `processes` save programs released together, `rounds` times, into a new
// folder of the server while a reader reads the file over and over: after
// each round the file holds every entry once, in order, every read was
// whole, and no save fell back to the player's own files.
void saveInRounds(test::DavServer& server, const std::string& folder, int processes, int rounds) {
  const std::string url = server.folderUrl() + folder + "/";
  ASSERT_EQ(request("MKCOL", url).status, 201);
  test::EntrySource source{20261226};
  std::vector<ScoreEntry> stored;
  int reads = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("N = " + std::to_string(processes) + ", round " + std::to_string(round));
    std::vector<std::vector<std::string>> commands;
    std::vector<ScoreEntry> entries;
    for (int i = 0; i < processes; ++i) {
      entries.push_back(source.next("P" + std::to_string(round) + "-"));
      commands.push_back(saveCommand(url, entries.back(), round % 4));
    }
    test::LoopingReader reader(sharedFileReads(url), stored.size());
    const std::vector<int> statuses = test::runTogether(commands);
    reads += reader.stop();
    ASSERT_TRUE(reader.faults().empty()) << reader.faults().front();
    for (const int status : statuses) ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    stored.insert(stored.end(), entries.begin(), entries.end());
    ASSERT_EQ(sharedFile(url), bestFirst(stored)) << "entries lost, repeated or out of order";
    ASSERT_FALSE(fs::exists(kPending)) << "a save fell back to the own files";
  }
  std::cout << server.kind() << ", N = " << processes << ": " << stored.size() << " saves, "
            << reads << " whole reads\n";
}

TEST(SharedFolder, TwoEightAndThirtyTwoProgramsAtOnceLoseNothing) {
  test::DavServer server;
  test::TempDirectory own;
  for (const int processes : {2, 8, 32}) {
    saveInRounds(server, "n" + std::to_string(processes), processes, 100);
    if (HasFatalFailure()) return;
  }
}

// The other stock servers Debian ships, each as its package configures it
// (tools/dav_server.sh): the same saves and reads, eight programs at once.
class StockServer : public testing::TestWithParam<std::string> {};

TEST_P(StockServer, EightProgramsAtOnceForTwentyRoundsLoseNothing) {
  if (!test::davServerInstalled(GetParam())) GTEST_SKIP() << GetParam() << " is not installed";
  test::DavServer server(GetParam());
  test::TempDirectory own;
  saveInRounds(server, "n8", 8, 20);
}

INSTANTIATE_TEST_SUITE_P(Debian, StockServer, testing::Values("nginx", "lighttpd", "rclone"),
                         [](const testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// Forwards one connection at a time to the server and kills the saving
// program once `killAfter` bytes have passed, either way: a program that
// vanishes at that point of its save.
class KillingProxy {
 public:
  explicit KillingProxy(int serverPort) : serverPort_(serverPort) {}

  int port() const { return server_.port(); }
  // The next save's bytes count from 0; `pid` dies at `killAfter`.
  void arm(pid_t pid, std::uint64_t killAfter) {
    passed_ = 0;
    killAfter_ = killAfter;
    pid_ = pid;
  }
  std::uint64_t passed() const { return passed_; }

 private:
  void serve(int client) {
    const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(serverPort_));
    if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      forward(client, upstream);
    }
    ::close(upstream);
  }

  void forward(int client, int upstream) {
    std::array<pollfd, 2> fds = {pollfd{client, POLLIN, 0}, pollfd{upstream, POLLIN, 0}};
    std::array<char, 512> buffer{};
    while (server_.running()) {
      if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        // At most up to the kill point, so that it falls where it is meant.
        const std::uint64_t left = killAfter_ - std::min(killAfter_.load(), passed_.load());
        const std::size_t want =
            std::min<std::uint64_t>(buffer.size(), std::max<std::uint64_t>(left, 1));
        const ssize_t n = ::read(fds[i].fd, buffer.data(), want);
        if (n <= 0) return;
        if (::write(fds[1 - i].fd, buffer.data(), static_cast<std::size_t>(n)) != n) return;
        passed_ += static_cast<std::uint64_t>(n);
        if (passed_ >= killAfter_ && pid_ > 0) {
          ::kill(pid_, SIGKILL);
          pid_ = 0;
          return;
        }
      }
    }
  }

  int serverPort_;
  std::atomic<std::uint64_t> passed_{0};
  std::atomic<std::uint64_t> killAfter_{~0ULL};
  std::atomic<pid_t> pid_{0};
  // Last: its thread ends before the members it uses go.
  test::LoopbackServer server_{8, [this](int client) { serve(client); }};
};

// One folder's share of the kill points: each save killed at its point
// leaves the file old or new and whole, and the next save gets the lock
// once the killed one's lock times out.
struct KillOutcomes {
  int old = 0;     // the file as it was
  int stored = 0;  // the killed save's entry in it
};

void killInsideSaves(test::DavServer& server, const std::string& folder,
                     const std::vector<double>& points, std::vector<std::string>& faults,
                     KillOutcomes& outcomes) {
  const std::string url = server.folderUrl() + folder + "/";
  KillingProxy proxy(server.port());
  const std::string viaProxy =
      "http://127.0.0.1:" + std::to_string(proxy.port()) + "/scores/" + folder + "/";
  const fs::path own =
      fs::temp_directory_path() / ("rimo-kill-" + folder + "-" + std::to_string(::getpid()));
  fs::create_directories(own);
  test::EntrySource source{20261226};
  std::vector<ScoreEntry> stored = {source.next(folder + "-first-")};
  if (!saveFrom(own, url, stored.back())) faults.push_back("the first save failed");
  // The bytes of one whole save through the proxy.
  proxy.arm(0, ~0ULL);
  stored.push_back(source.next(folder + "-whole-"));
  if (!saveFrom(own, viaProxy, stored.back())) faults.push_back("the measured save failed");
  std::uint64_t total = proxy.passed();
  for (const double point : points) {
    const ScoreEntry killed = source.next(folder + "-killed-");
    {
      test::ChildProcess child(saveCommand(viaProxy, killed, 0, kKilledLockSeconds), {own});
      proxy.arm(child.pid(),
                1 + static_cast<std::uint64_t>(point * static_cast<double>(total - 1)));
      child.wait();
    }
    const std::optional<std::string> bytes = sharedFile(url);
    std::vector<ScoreEntry> withKilled = stored;
    withKilled.push_back(killed);
    if (bytes == bestFirst(withKilled)) {
      stored = withKilled;
      ++outcomes.stored;
    } else if (bytes != bestFirst(stored)) {
      faults.push_back("killed at " + std::to_string(point) + " of the save: neither old nor new");
      return;
    } else {
      ++outcomes.old;
    }
    fs::remove(own / kFile);
    fs::remove(own / kPending);
    const ScoreEntry after = source.next(folder + "-after-");
    // Through the proxy, unarmed: its bytes are those of the next save,
    // one entry shorter.
    proxy.arm(0, ~0ULL);
    const bool saved = saveFrom(own, viaProxy, after);
    total = proxy.passed();
    if (!saved || fs::exists(own / kPending)) {
      faults.push_back("no save after one killed at " + std::to_string(point));
      return;
    }
    stored.push_back(after);
    if (sharedFile(url) != bestFirst(stored)) faults.push_back("lost after a killed save");
  }
  fs::remove_all(own);
}

TEST(SharedFolder, AProgramKilledAtTwoHundredPointsOfItsSaveLeavesTheFileOldOrNew) {
  test::DavServer server;
  constexpr int kPoints = 200;
  constexpr int kFolders = 10;
  std::vector<std::vector<double>> points(kFolders);
  for (int i = 0; i < kPoints; ++i) points[i % kFolders].push_back((i + 0.5) / kPoints);
  std::vector<std::vector<std::string>> faults(kFolders);
  std::vector<KillOutcomes> outcomes(kFolders);
  std::vector<std::thread> threads;
  for (int f = 0; f < kFolders; ++f) {
    const std::string folder = "k" + std::to_string(f);
    ASSERT_EQ(request("MKCOL", server.folderUrl() + folder + "/").status, 201);
    threads.emplace_back(
        [&, f, folder] { killInsideSaves(server, folder, points[f], faults[f], outcomes[f]); });
  }
  for (std::thread& thread : threads) thread.join();
  KillOutcomes all;
  for (const KillOutcomes& one : outcomes) {
    all.old += one.old;
    all.stored += one.stored;
  }
  std::cout << "killed saves: " << all.old << " left the old file, " << all.stored
            << " the new one\n";
  // The points lie before the lock, inside it and after the new file.
  EXPECT_GT(all.old, 20);
  EXPECT_GT(all.stored, 20);
  for (const auto& folderFaults : faults) {
    for (const std::string& fault : folderFaults) ADD_FAILURE() << fault;
  }
}

// Eight players, each with own files, saving in rounds while the server
// restarts gracefully, hard, and stops for a while: every save ends, those
// that could not reach the folder keep their results, and the next save of
// each player sends them. Nothing is lost; a result is stored twice only
// when the server stored it and went away before it answered.
TEST(SharedFolder, ServerRestartedAndStoppedDuringSavesLosesNothing) {
  test::DavServer server;
  const std::string url = server.folderUrl();
  constexpr int kPlayers = 8;
  std::vector<fs::path> own;
  for (int i = 0; i < kPlayers; ++i) {
    own.push_back(fs::temp_directory_path() /
                  ("rimo-restart-" + std::to_string(::getpid()) + "-" + std::to_string(i)));
    fs::create_directories(own.back());
  }
  test::EntrySource source{20261226};
  std::vector<ScoreEntry> all;
  int fellBack = 0;
  const std::vector<std::string> disturbances = {"graceful", "hard", "stop", "graceful", "hard"};
  for (const std::string& disturbance : disturbances) {
    for (int round = 0; round < 4; ++round) {
      std::vector<std::unique_ptr<test::ChildProcess>> savers;
      for (int i = 0; i < kPlayers; ++i) {
        all.push_back(source.next("R" + disturbance + "-"));
        savers.push_back(std::make_unique<test::ChildProcess>(saveCommand(url, all.back(), 5),
                                                              test::ChildProcess::Options{own[i]}));
      }
      if (round == 1) {
        if (disturbance == "graceful") server.restartGracefully();
        if (disturbance == "hard") server.restartHard();
        if (disturbance == "stop") server.stop();
      }
      for (auto& saver : savers) {
        const int status = saver->wait();
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a save did not end well";
      }
      if (disturbance == "stop" && round == 2) {
        for (const fs::path& path : own) fellBack += fs::exists(path / kPending) ? 1 : 0;
        server.start();
      }
    }
  }
  for (int i = 0; i < kPlayers; ++i) {
    if (!fs::exists(own[i] / kPending)) continue;
    all.push_back(source.next("last-"));
    ASSERT_TRUE(saveFrom(own[i], url, all.back()));
    EXPECT_FALSE(fs::exists(own[i] / kPending));
  }
  EXPECT_EQ(fellBack, kPlayers) << "saves into the stopped server did not all wait";
  // A PUT that the server stored just before it went away, its answer lost,
  // leaves the result kept and sent again: at most once per save then in
  // flight, never lost.
  const std::optional<std::string> bytes = sharedFile(url);
  ASSERT_TRUE(bytes.has_value());
  int repeats = 0;
  EXPECT_EQ(withoutRepeats(*bytes, repeats), bestFirst(all));
  EXPECT_LE(repeats, kPlayers * 3) << "more results sent twice than saves were cut off";
  for (const fs::path& path : own) fs::remove_all(path);
}

// Results kept for the folder at `url`, each behind its address.
std::string keptFor(const std::string& url, const std::vector<ScoreEntry>& entries) {
  std::string bytes;
  for (const ScoreEntry& entry : entries) {
    bytes += folderAddress(url) + "\r\n" + test::fileBytesOf({entry});
  }
  return bytes;
}

TEST(SharedFolder, AResultKeptWhileTheServerWasAwayIsSentByTheNextRun) {
  test::DavServer server;
  test::TempDirectory own;
  const std::string url = server.folderUrl();
  ASSERT_TRUE(saveFrom(own.path(), url, {"FIRST", 10}));
  server.stop();
  ASSERT_TRUE(saveFrom(own.path(), url, {"AWAY", 30}));
  EXPECT_EQ(test::contentOf(kPending), keptFor(url, {{"AWAY", 30}}));
  EXPECT_EQ(test::contentOf(kFile), test::fileBytesOf({{"AWAY", 30}}));
  server.start();
  ASSERT_TRUE(saveFrom(own.path(), url, {"BACK", 20}));
  EXPECT_EQ(sharedFile(url), test::fileBytesOf({{"AWAY", 30}, {"BACK", 20}, {"FIRST", 10}}));
  EXPECT_FALSE(fs::exists(kPending));
}

TEST(SharedFolder, RefusedAnswersKeepTheResult) {
  test::DavServer server("auth");
  test::TempDirectory own;
  const std::string url = server.folderUrl();
  // 401: no login.
  ASSERT_TRUE(saveFrom(own.path(), url, {"NOLOGIN", 10}));
  EXPECT_EQ(test::contentOf(kPending), keptFor(url, {{"NOLOGIN", 10}}));
  // 409: a folder that is not there, another list.
  ASSERT_TRUE(saveFrom(own.path(), url + "missing/", {"NOFOLDER", 5}));
  EXPECT_EQ(test::contentOf(kPending),
            keptFor(url, {{"NOLOGIN", 10}}) + keptFor(url + "missing/", {{"NOFOLDER", 5}}));
  // The login from ~/.netrc, as libcurl reads it: both kept results go in.
  const fs::path home = own.path() / "home";
  fs::create_directories(home);
  const std::string password =
      test::contentOf(server.folder().parent_path().parent_path() / "password");
  test::writeFile(home / ".netrc", "machine 127.0.0.1 login class password " + password + "\n");
  fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
  bool saved = false;
  {
    const test::ScopedEnvironment atHome("HOME", home.string());
    saved = saveFrom(own.path(), url, {"LOGIN", 20});
  }
  ASSERT_TRUE(saved);
  // The folder's own kept result goes in; the missing folder's waits for it.
  EXPECT_EQ(test::contentOf(kPending), keptFor(url + "missing/", {{"NOFOLDER", 5}}));
  // Only the folder needs the login here; the file is read with it too.
  const std::string stored = test::contentOf(server.folder() / kFile);
  EXPECT_EQ(stored, test::fileBytesOf({{"LOGIN", 20}, {"NOLOGIN", 10}}));
  EXPECT_EQ(stored.find(password), std::string::npos);
}

using test::ScopedEnvironment;

// What the save program said of a fallback, on its standard output.
std::string saveSaying(const fs::path& directory, const std::string& url, const ScoreEntry& entry) {
  test::ChildProcess child(saveCommand(url, entry), {directory, true});
  std::string said = child.readOutput();
  child.wait();
  return said;
}

// A school's own certificate authority (made here by openssl) and a Digest
// login, as schools run them: refused and said with curl's reason while the
// authority is not given, saved once it is.
TEST(SharedFolder, ASchoolsOwnAuthorityAndADigestLogin) {
  test::DavServer server("tls,digest");
  test::TempDirectory own;
  const std::string url = server.folderUrl();
  ASSERT_TRUE(url.starts_with("https://"));
  const fs::path home = own.path() / "home";
  fs::create_directories(home);
  const std::string password = test::contentOf(server.passwordFile());
  test::writeFile(home / ".netrc", "machine 127.0.0.1 login class password " + password + "\n");
  fs::permissions(home / ".netrc", fs::perms::owner_read | fs::perms::owner_write);
  const ScopedEnvironment atHome("HOME", home.string());
  const ScopedEnvironment noCertFile("SSL_CERT_FILE", std::nullopt);
  const ScopedEnvironment noCertDir("SSL_CERT_DIR", std::nullopt);
  const std::string lock = "LOCK " + url + kFile;
  {
    const ScopedEnvironment noBundle("CURL_CA_BUNDLE", std::nullopt);
    const std::string said = saveSaying(own.path(), url, {"UNTRUSTED", 10});
    EXPECT_NE(said.find("fallback: A save to the class's list failed"), std::string::npos) << said;
    EXPECT_NE(said.find(lock + " failed: SSL certificate problem"), std::string::npos) << said;
    EXPECT_EQ(test::contentOf(kPending), keptFor(url, {{"UNTRUSTED", 10}}));
  }
  const ScopedEnvironment bundle("CURL_CA_BUNDLE", server.caFile().string());
  EXPECT_EQ(saveSaying(own.path(), url, {"TRUSTED", 20}), "");
  EXPECT_FALSE(fs::exists(kPending));
  EXPECT_EQ(test::contentOf(server.folder() / kFile),
            test::fileBytesOf({{"TRUSTED", 20}, {"UNTRUSTED", 10}}));
  test::writeFile(home / ".netrc", "machine 127.0.0.1 login class password wrong\n");
  const std::string said = saveSaying(own.path(), url, {"WRONG", 5});
  EXPECT_NE(said.find(lock + " answered 401 Unauthorized"), std::string::npos) << said;
  EXPECT_EQ(said.find(password), std::string::npos);
}

TEST(SharedFolder, AServerWithoutLocksStillTakesEverySave) {
  test::DavServer server("nolocks");
  test::TempDirectory own;
  const std::string url = server.folderUrl();
  ASSERT_EQ(request("LOCK", url + kFile).status, 405);
  std::vector<ScoreEntry> all;
  test::EntrySource source{20261226};
  for (int i = 0; i < 10; ++i) {
    all.push_back(source.next("U"));
    ASSERT_TRUE(saveFrom(own.path(), url, all.back()));
  }
  EXPECT_EQ(sharedFile(url), bestFirst(all));
  EXPECT_FALSE(fs::exists(kPending));
}

}  // namespace
}  // namespace rimo
