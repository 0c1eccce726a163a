#include "console/screen_description.h"

namespace rimo {

void ScreenDescription::say(std::string_view line) {
  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  spoken.emplace_back(line.substr(first, line.find_last_not_of(' ') + 1 - first));
}

std::optional<Keystroke> ScreenDescription::keyFor(ShellKey role) const {
  for (const OfferedKey& key : keys) {
    if (key.role == role) return key.keystroke;
  }
  return std::nullopt;
}

}  // namespace rimo
