#include "files/webdav/fallback_log.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <utility>

#include "files/posix/player_directories.h"

namespace rimo {
namespace {

// A log past this is moved aside (one old one kept), so that a machine on a
// poor network for years does not fill its disk with it.
constexpr off_t kMaxLogBytes = 1024 * 1024;

std::string utcNow() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

std::string fallbackLogPath() {
  const std::string state = xdgDirectory("XDG_STATE_HOME", ".local/state");
  return state.empty() ? std::string() : state + "/rimo/shared-scores.log";
}

std::function<void(const std::string&)> makeFallbackLog(std::string program) {
  return [program = std::move(program)](const std::string& text) {
    std::cerr << program << ": " << text << '\n';
    const std::string path = fallbackLogPath();
    if (path.empty() || !makeDirectories(path.substr(0, path.rfind('/')))) return;
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0 && status.st_size > kMaxLogBytes) {
      std::rename(path.c_str(), (path + ".1").c_str());
    }
    // A log that cannot be written loses the line, never the game.
    std::ofstream log(path, std::ios::app);
    log << utcNow() << ' ' << program << ": " << text << '\n';
  };
}

}  // namespace rimo
