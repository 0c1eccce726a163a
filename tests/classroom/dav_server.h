// One of Debian's WebDAV servers (Apache unless the options name nginx,
// lighttpd or rclone) serving a score folder on 127.0.0.1 at a free port,
// started by the test that needs it (tools/dav_server.sh) and stopped when
// it goes.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace rimo::test {

class DavServer {
 public:
  // `options` as tools/dav_server.sh takes them ("nginx", "nolocks", "auth",
  // "digest", "tls", separated by commas).
  explicit DavServer(std::string options = "");
  ~DavServer();
  DavServer(const DavServer&) = delete;
  DavServer& operator=(const DavServer&) = delete;

  // The folder's URL, ending in a slash.
  std::string folderUrl() const;
  int port() const { return port_; }
  // "apache", "nginx", "lighttpd" or "rclone".
  std::string kind() const;
  // With "tls": the private authority that signed the server's certificate.
  std::filesystem::path caFile() const { return state_ / "tls" / "ca.crt"; }
  // With "auth" or "digest": the password of the user "class".
  std::filesystem::path passwordFile() const { return state_ / "password"; }
  // Where the folder's files lie on the disk.
  std::filesystem::path folder() const { return state_ / "site" / "scores"; }
  // Ends the server: TERM, waited for.
  void stop();
  // Starts it again on the same port.
  void start();
  // Apache's graceful restart (USR1: answers under way finish) and its
  // hard one (HUP: they are cut off).
  void restartGracefully();
  void restartHard();

 private:
  void run(const std::string& command, bool withPort);

  std::filesystem::path state_;
  std::string options_;
  int port_ = 0;
  bool running_ = false;
};

// Whether the server of that kind ("apache", "nginx", ...) is on this machine.
bool davServerInstalled(const std::string& kind);

// A TCP port on 127.0.0.1 that nothing listens on at the moment.
int freePort();

// A socket listening on 127.0.0.1 at a port the system picks, for a test's
// own server; the caller closes `fd`. Throws std::runtime_error if none.
struct LoopbackListener {
  int fd = -1;
  int port = 0;
};
LoopbackListener listenOnLoopback(int backlog);

// A test's own server on such a socket: one thread takes a connection at a
// time and hands it to `serve`, then closes it. Its end takes no more and
// waits for the connection being served: `serve` returns soon once
// running() is false.
class LoopbackServer {
 public:
  LoopbackServer(int backlog, std::function<void(int connection)> serve);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return listener_.port; }
  bool running() const { return running_; }

 private:
  void acceptConnections();

  LoopbackListener listener_;
  std::function<void(int)> serve_;
  std::atomic<bool> running_{true};
  std::thread thread_;
};

}  // namespace rimo::test
