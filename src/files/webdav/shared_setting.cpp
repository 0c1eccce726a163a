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

std::optional<std::string> settingIn(const std::string& path, std::string_view key) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string text(static_cast<std::size_t>(kMaxConfigBytes), '\0');
  file.read(text.data(), kMaxConfigBytes);
  text.resize(static_cast<std::size_t>(file.gcount()));
  return settingOf(text, key);
}

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return std::string(value);
}

std::string userConfigDirectory() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return config;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.config";
  return {};
}

// The player's own file first, then the machine's.
std::optional<std::string> configured(std::string_view key) {
  if (const std::string directory = userConfigDirectory(); !directory.empty()) {
    if (auto value = settingIn(directory + "/rimo/rimo.conf", key)) return value;
  }
  return settingIn("/etc/rimo/rimo.conf", key);
}

}  // namespace

std::optional<std::string> sharedScoresUrl() {
  if (auto url = environment("RIMO_SHARED_SCORES")) return url;
  return configured("shared-scores");
}

CurlSettings sharedScoresTls() {
  CurlSettings settings;
  // As the curl program reads them, then the setting.
  if (auto file = environment("CURL_CA_BUNDLE")) {
    settings.caFile = *file;
  } else if (auto certFile = environment("SSL_CERT_FILE")) {
    settings.caFile = *certFile;
  } else if (auto setting = configured("shared-scores-ca")) {
    settings.caFile = *setting;
  }
  if (auto directory = environment("SSL_CERT_DIR")) settings.caDirectory = *directory;
  return settings;
}

}  // namespace rimo
