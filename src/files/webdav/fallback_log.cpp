#include "files/webdav/fallback_log.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <utility>

namespace rimo {
namespace {

std::string stateDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state";
  return {};
}

// Each missing directory made private, as the XDG directories are.
bool makeDirectories(const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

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
  const std::string state = stateDirectory();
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
