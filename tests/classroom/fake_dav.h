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
  void pause(int ms) override { nowMs_ += ms; }
  std::int64_t nowMs() override { return nowMs_; }

  const std::string& folder() const { return folder_; }
  std::map<std::string, std::string> files;
  // By method: what the next such requests get instead of their answer.
  std::map<std::string, Fault> faults;
  // The Server header of every answer; Apache's PUT is atomic.
  std::string server = "Apache/2.4.57 (Debian)";
  bool locksSupported = true;
  // Every request, as "METHOD name".
  std::vector<std::string> log;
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

  std::string folder_;
  std::map<std::string, Lock> locks_;
  std::int64_t nowMs_ = 1'000'000;
  int tokens_ = 0;
};

}  // namespace rimo::test
