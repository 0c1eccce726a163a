// The desktop's transport against a server of the test's own on 127.0.0.1
// that answers as a hostile or slow one does, in real time: a body declared
// too long is refused before it comes, a request given up ends at once and
// resets its connection, and
// a save kept waiting by slow 423 answers ends at its bound on the wall clock.
#include "files/webdav/curl_transport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "classroom/dav_server.h"
#include "console/console.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "files/webdav/webdav_file_system.h"
#include "files/webdav/webdav_protocol.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"
#include "platform/headless/headless_platform.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/posix_internals.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

using Clock = std::chrono::steady_clock;

// Answers every request on its own connection with what `answer` gives for
// the request's head (its first line and headers), after `delay`; the answer
// may stop short and hold the connection open, as a server that sends
// nothing more does.
class ScriptedServer {
 public:
  struct Answer {
    std::string bytes;
    std::chrono::milliseconds delay{0};
    bool holdOpen = false;
  };
  explicit ScriptedServer(std::function<Answer(const std::string& head)> answer)
      : answer_(std::move(answer)) {}

  std::string folderUrl() const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + "/scores/";
  }
  int requests() const { return requests_; }
  // Answers written so far, whole or stopped short.
  int answered() const { return answered_; }

 private:
  void serve(int connection) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(connection, buffer, sizeof buffer);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    ++requests_;
    const Answer answer = answer_(request.substr(0, request.find("\r\n\r\n")));
    // The server is slow: this is the behaviour under test, not a wait.
    for (auto until = Clock::now() + answer.delay; server_.running() && Clock::now() < until;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    (void)::write(connection, answer.bytes.data(), answer.bytes.size());
    ++answered_;
    // Held open until the client goes (or the test ends).
    while (answer.holdOpen && server_.running()) {
      pollfd gone{connection, POLLIN, 0};
      if (::poll(&gone, 1, 50) > 0 && ::read(connection, buffer, sizeof buffer) <= 0) break;
    }
  }

  std::function<Answer(const std::string&)> answer_;
  std::atomic<int> requests_{0};
  std::atomic<int> answered_{0};
  // Last: its thread ends before the members it uses go.
  test::LoopbackServer server_{16, [this](int connection) { serve(connection); }};
};

constexpr std::string_view kClose = "Connection: close\r\n";

// However the server spells the header's name: HTTP ignores its case.
TEST(CurlTransport, ABodyDeclaredOverTheCapIsRefusedBeforeItComes) {
  for (const std::string header : {"Content-Length", "content-length", "CONTENT-length"}) {
    SCOPED_TRACE(header);
    ScriptedServer server([&](const std::string&) {
      return ScriptedServer::Answer{
          "HTTP/1.1 200 OK\r\n" + header + ": 314572800\r\nETag: \"big\"\r\n\r\nAAAA", {}, true};
    });
    const auto curl = makeCurlTransport();
    HttpRequest request{
        "GET", server.folderUrl() + "rimo.dat", {}, {}, 10'000, kMaxSharedFileBytes};
    const Clock::time_point start = Clock::now();
    const HttpResponse response = curl->send(request);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5)) << "waited for the body";
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.transportError, "answer longer than 268435456 bytes");
  }
}

TEST(CurlTransport, ARequestGivenUpEndsAtOnce) {
  ScriptedServer server([](const std::string&) {
    return ScriptedServer::Answer{"", {}, true};  // never a word
  });
  const auto curl = makeCurlTransport();
  HttpRequest request{"LOCK", server.folderUrl() + "rimo.dat", {}, "<x/>", 10'000, 1 << 16};
  const Clock::time_point start = Clock::now();
  request.goOn = [&] { return Clock::now() - start < std::chrono::milliseconds(300); };
  const HttpResponse response = curl->send(request);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(600));
  EXPECT_TRUE(response.abandoned);
  EXPECT_EQ(response.status, 0);
}

// A request given up leaves nothing behind in the kernel to be delivered
// later (a LOCK that would reach the server once a cut link returns): its
// connection is reset, so the server reads ECONNRESET, not the end of a
// gently closed stream.
TEST(CurlTransport, ARequestGivenUpResetsItsConnection) {
  const test::LoopbackListener loopback = test::listenOnLoopback(1);
  const int listener = loopback.fd;
  const std::string url = "http://127.0.0.1:" + std::to_string(loopback.port) + "/scores/rimo.dat";
  std::thread client([&] {
    const auto curl = makeCurlTransport();
    HttpRequest request{"LOCK", url, {}, "<x/>", 300, 1 << 16};
    EXPECT_EQ(curl->send(request).status, 0);
  });
  const int connection = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(connection, 0);
  // The whole request, then no answer until the client gives up.
  std::string received;
  std::array<char, 4096> buffer{};
  while (received.find("<x/>") == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    received.append(buffer.data(), static_cast<std::size_t>(n));
  }
  client.join();
  const ssize_t after = ::recv(connection, buffer.data(), buffer.size(), 0);
  const int error = errno;
  EXPECT_EQ(after, -1) << "closed gently";
  EXPECT_EQ(error, ECONNRESET);
  ::close(connection);
  ::close(listener);
}

// The player gives up while a LOCK's grant is on its way (its headers come,
// its body does not): the token that came is released at once, or the file
// would stay locked to no one until the lock's time-out.
TEST(CurlTransport, ALockGrantedAsTheWaitIsGivenUpIsReleased) {
  std::mutex mutex;
  int locks = 0;
  std::vector<std::string> unlocks;
  ScriptedServer server([&](const std::string& head) {
    const std::lock_guard guard(mutex);
    if (head.starts_with("LOCK") && locks++ == 0) {
      return ScriptedServer::Answer{"HTTP/1.1 423 Locked\r\nContent-Length: 0\r\n" +
                                    std::string(kClose) + "\r\n"};
    }
    if (head.starts_with("LOCK")) {
      return ScriptedServer::Answer{
          "HTTP/1.1 200 OK\r\nLock-Token: <opaquelocktoken:late-1>\r\n"
          "Content-Type: application/xml\r\nContent-Length: 400\r\n\r\n<?xml",
          {},
          true};
    }
    if (head.starts_with("UNLOCK")) unlocks.push_back(head);
    return ScriptedServer::Answer{"HTTP/1.1 204 No Content\r\n" + std::string(kClose) + "\r\n"};
  });
  const auto curl = makeCurlTransport();
  const auto shared = makeWebDavFileSystem(*curl, WebDavOptions{server.folderUrl()});
  // Given up once the grant's headers are on their way.
  const auto lock =
      shared->waitForSaveLock("rimo.dat", 10'000, [&] { return server.answered() < 2; });
  EXPECT_EQ(lock, nullptr);
  const std::lock_guard guard(mutex);
  EXPECT_EQ(locks, 2);
  ASSERT_EQ(unlocks.size(), 1U) << "the late grant was left on the server";
  EXPECT_TRUE(unlocks[0].starts_with("UNLOCK /scores/rimo.dat ")) << unlocks[0];
  EXPECT_NE(unlocks[0].find("\r\nLock-Token: <opaquelocktoken:late-1>"), std::string::npos)
      << unlocks[0];
}

// A server that takes `delay` over every 423: the save's wait ends at its
// bound of 10 s on the wall clock, whatever each answer takes, and the
// result is kept.
TEST(CurlTransport, ASaveKeptWaitingBySlowLockedAnswersEndsAtItsBound) {
  for (const int delayMs : {1'000, 3'000}) {
    SCOPED_TRACE(delayMs);
    ScriptedServer server([delayMs](const std::string& line) {
      if (line.starts_with("LOCK")) {
        return ScriptedServer::Answer{
            "HTTP/1.1 423 Locked\r\nContent-Length: 0\r\n" + std::string(kClose) + "\r\n",
            std::chrono::milliseconds(delayMs)};
      }
      return ScriptedServer::Answer{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n" +
                                    std::string(kClose) + "\r\n"};
    });
    test::TempDirectory directory;
    const auto own = makeDirectoryFileSystem(directory.path());
    const auto curl = makeCurlTransport();
    WebDavOptions options{server.folderUrl()};
    options.ownFiles = own.get();
    std::vector<std::string> said;
    options.reportFallback = [&](const std::string& why) { said.push_back(why); };
    const auto shared = makeWebDavFileSystem(*curl, options);
    HeadlessPlatform platform;
    Console console(platform, *shared);
    CarriedState state{false, "SLOW", 42};
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(saveScore(kRimoSettings, state, console), FlowStep::scoreList);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    std::cout << "slow 423 every " << delayMs << " ms: the save gave up after " << waited.count()
              << " ms, " << server.requests() << " requests\n";
    EXPECT_LE(waited.count(), kSaveLockTimeoutMs + 500);
    EXPECT_GE(waited.count(), kSaveLockTimeoutMs - 1'000);
    EXPECT_EQ(test::contentOf(directory.path() / "rimo.dat.kept"),
              folderAddress(server.folderUrl()) + "\r\n" + test::fileBytesOf({{"SLOW", 42}}));
    ASSERT_EQ(said.size(), 1U);
    EXPECT_NE(said[0].find("answered 423 Locked for 10 s"), std::string::npos) << said[0];
  }
}

}  // namespace
}  // namespace rimo
