#include "classroom/dav_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "support/child_process.h"

namespace rimo::test {

namespace {

// Binds `fd` to 127.0.0.1 at a port the system picks: that port, or 0.
int bindToLoopback(int fd) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 0;
  }
  return ntohs(address.sin_port);
}

}  // namespace

int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int port = bindToLoopback(fd);
  if (fd >= 0) ::close(fd);
  if (port == 0) throw std::runtime_error("no free port");
  return port;
}

LoopbackListener listenOnLoopback(int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int port = bindToLoopback(fd);
  if (port == 0 || ::listen(fd, backlog) != 0) {
    if (fd >= 0) ::close(fd);
    throw std::runtime_error("no listening socket on 127.0.0.1");
  }
  return {fd, port};
}

LoopbackServer::LoopbackServer(int backlog, std::function<void(int connection)> serve)
    : listener_(listenOnLoopback(backlog)), serve_(std::move(serve)) {
  thread_ = std::thread([this] { acceptConnections(); });
}

LoopbackServer::~LoopbackServer() {
  running_ = false;
  // Wakes the accept under way.
  ::shutdown(listener_.fd, SHUT_RDWR);
  thread_.join();
  ::close(listener_.fd);
}

void LoopbackServer::acceptConnections() {
  while (running_) {
    const int connection = ::accept(listener_.fd, nullptr, nullptr);
    if (connection < 0) continue;
    serve_(connection);
    ::close(connection);
  }
}

DavServer::DavServer(std::string options) : options_(std::move(options)) {
  char pattern[] = "/tmp/rimo-dav-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("no directory for the server");
  state_ = pattern;
  // Another test may take the port between the look and the start.
  for (int attempt = 0;; ++attempt) {
    port_ = freePort();
    try {
      start();
      return;
    } catch (const std::runtime_error&) {
      if (attempt == 4) throw;
    }
  }
}

DavServer::~DavServer() {
  try {
    if (running_) run("stop", false);
  } catch (const std::exception&) {
    // A server that would not stop is left to the test's failure.
  }
  std::error_code ignored;
  std::filesystem::remove_all(state_, ignored);
}

bool davServerInstalled(const std::string& kind) {
  const char* program = kind == "nginx"      ? "/usr/sbin/nginx"
                        : kind == "lighttpd" ? "/usr/lib/lighttpd/mod_webdav.so"
                        : kind == "rclone"   ? "/usr/bin/rclone"
                                             : "/usr/sbin/apache2";
  return ::access(program, R_OK) == 0;
}

std::string DavServer::kind() const {
  for (const char* other : {"nginx", "lighttpd", "rclone"}) {
    if (("," + options_ + ",").find(std::string(",") + other + ",") != std::string::npos) {
      return other;
    }
  }
  return "apache";
}

std::string DavServer::folderUrl() const {
  const bool tls = ("," + options_ + ",").find(",tls,") != std::string::npos;
  return std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/scores/";
}

void DavServer::stop() {
  run("stop", false);
  running_ = false;
}

void DavServer::start() {
  run("start", true);
  running_ = true;
}

void DavServer::restartGracefully() { run("graceful", false); }
void DavServer::restartHard() { run("restart", false); }

void DavServer::run(const std::string& command, bool withPort) {
  std::vector<std::string> arguments = {"sh", RIMO_DAV_SERVER, command, state_.string()};
  if (withPort) {
    arguments.push_back(std::to_string(port_));
    arguments.push_back((state_ / "site").string());
    arguments.push_back(options_);
  }
  const int status = runToEnd(arguments);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("tools/dav_server.sh " + command + " failed");
  }
}

}  // namespace rimo::test
