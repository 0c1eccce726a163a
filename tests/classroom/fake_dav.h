// A WebDAV folder in memory that answers as Apache's mod_dav_fs does, on a
// clock of its own, with answers that a test can make fail: the transport
// under the WebDAV file system in tests that need no real server.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "files/webdav/webdav_protocol.h"
#include "platform/headless/headless_platform.h"

namespace rimo::test {

class FakeDav final : public HttpTransport {
 public:
  struct Fault {
    int status = 0;         // 0: no answer at all (unreachable, timed out)
    bool cutOff = false;    // a 200 whose body stops short of its length
    int times = 1'000'000;  // how many requests it spoils
  };

  explicit FakeDav(std::string folderUrl = "https://class.example/scores/")
      : folder_(std::move(folderUrl)) {}

  HttpResponse send(const HttpRequest& request) override;
  void pause(int ms) override;
  std::int64_t nowMs() override;
  // Runs on the game's own virtual clock: a pause lets it deliver the keys
  // scripted meanwhile, and the console's steady time is the server's.
  void shareClock(HeadlessPlatform& platform) { platform_ = &platform; }

  const std::string& folder() const { return folder_; }
  std::map<std::string, std::string> files;
  // By method: what the next such requests get instead of their answer.
  std::map<std::string, Fault> faults;
  // The Server header of every answer; Apache's PUT is atomic.
  std::string server = "Apache/2.4.57 (Debian)";
  bool locksSupported = true;
  // Servers as they are, each stand-in named for the one it is like.
  // Every answer takes this long; a request's time-out or its goOn ends it
  // sooner, without an answer.
  int answerMs = 0;
  // chezdav: If-None-Match ignored, a 200 with the same ETag every time.
  bool ignoresIfNoneMatch = false;
  // SabreDAV: a MOVE onto a locked file is refused with 412.
  bool refusesMoveOntoLocked = false;
  // rclone: its MOVE deletes the target first; the next this many GETs of
  // the file meet another player's save in that window (404).
  int getsInMoveWindow = 0;
  // A server that answers a PUT as stored and keeps nothing.
  bool storesNothing = false;
  // A server that grants every LOCK, to everyone with the same token.
  bool sharedFakeLock = false;
  // Every request, as "METHOD name".
  std::vector<std::string> log;
  // When each of them was asked, on the server's clock.
  std::vector<std::int64_t> logMs;
  // How many of the logged requests were "METHOD name".
  int count(const std::string& request) const;
  // Held by someone else, as a player saving elsewhere.
  void lockByOther(const std::string& name, int seconds);

 private:
  struct Lock {
    std::string token;
    std::int64_t untilMs;
  };
  std::optional<std::string> nameOf(const std::string& url) const;
  bool lockedAgainst(const std::string& name, const HttpRequest& request, bool tagged);
  HttpResponse answer(const HttpRequest& request, const std::string& name);
  HttpResponse lock(const HttpRequest& request, const std::string& name);

  HttpResponse ranged(const HttpRequest& request, HttpResponse whole);
  // False when the request's time-out or its goOn ended the wait first.
  bool takeAnswerTime(const HttpRequest& request, HttpResponse& response);

  HeadlessPlatform* platform_ = nullptr;
  std::string folder_;
  std::map<std::string, Lock> locks_;
  std::int64_t nowMs_ = 1'000'000;
  int tokens_ = 0;
};

}  // namespace rimo::test
