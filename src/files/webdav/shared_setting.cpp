#include "files/webdav/shared_setting.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "files/webdav/webdav_protocol.h"

namespace rimo {
namespace {

// A configuration file's text; empty when it cannot be read. Far larger
// than any real one, and then ignored.
constexpr std::streamsize kMaxConfigBytes = 64 * 1024;

std::optional<std::string> settingIn(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(static_cast<std::size_t>(kMaxConfigBytes), '\0');
  file.read(text.data(), kMaxConfigBytes);
  text.resize(static_cast<std::size_t>(file.gcount()));
  return sharedScoresSetting(text);
}

std::string userConfigDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return {};
}

}  // namespace

std::optional<std::string> sharedScoresUrl() {
  if (const char* url = std::getenv("RIMO_SHARED_SCORES"); url != nullptr && url[0] != '\0') {
    return std::string(url);
  }
  if (const std::string directory = userConfigDirectory(); !directory.empty()) {
    if (auto url = settingIn(directory + "/rimo/rimo.conf")) return url;
  }
  return settingIn("/etc/rimo/rimo.conf");
}

}  // namespace rimo
