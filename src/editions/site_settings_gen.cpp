// Fills a template of the site with the editions' settings, so that the
// pages name each edition as its program does: its title, its short name,
// its seconds of play and its score file; and the picture's size. Built by
// the machine's own compiler and run while the site is built.
//   site_settings_gen EDITION TEMPLATE OUTPUT
// @NAME@ is the setting NAME of EDITION (none for "-"), @edition.NAME@ that
// of either edition, as the index names both; @SCREEN_WIDTH@ and
// @SCREEN_HEIGHT@ the picture's pixels.
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include "console/frame.h"
#include "editions/editions.h"

namespace {

std::string editionOf(const rimo::EditionSettings& settings) {
  const std::string_view file = settings.scoreFileName;
  return std::string(file.substr(0, file.find('.')));
}

void addSettings(std::map<std::string, std::string>& values, const std::string& prefix,
                 const rimo::EditionSettings& settings) {
  values[prefix + "EDITION"] = editionOf(settings);
  values[prefix + "TITLE"] = settings.windowTitle;
  values[prefix + "SHORT_NAME"] = settings.shortName;
  // The whole seconds the time starts from: 120 for 120.9.
  values[prefix + "SECONDS"] = std::to_string(static_cast<int>(settings.timeLimit));
  values[prefix + "SCORE_FILE"] = settings.scoreFileName;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: site_settings_gen EDITION|- TEMPLATE OUTPUT\n";
    return 2;
  }
  std::map<std::string, std::string> values = {
      {"SCREEN_WIDTH", std::to_string(rimo::kScreenWidth)},
      {"SCREEN_HEIGHT", std::to_string(rimo::kScreenHeight)},
  };
  bool known = std::string_view(argv[1]) == "-";
  for (const rimo::EditionSettings* settings : {&rimo::kVukerimoSettings, &rimo::kRimoSettings}) {
    addSettings(values, editionOf(*settings) + ".", *settings);
    if (editionOf(*settings) == argv[1]) {
      addSettings(values, "", *settings);
      known = true;
    }
  }
  if (!known) {
    std::cerr << "site_settings_gen: no edition " << argv[1] << "\n";
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::cerr << "site_settings_gen: cannot read " << argv[2] << "\n";
    return 1;
  }
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t open = text.find('@', at);
    const std::size_t close = open == std::string::npos ? open : text.find('@', open + 1);
    if (close == std::string::npos) {
      out.append(text, at);
      break;
    }
    const auto value = values.find(text.substr(open + 1, close - open - 1));
    if (value == values.end()) {
      std::cerr << "site_settings_gen: " << argv[2] << " names no setting "
                << text.substr(open, close - open + 1) << "\n";
      return 1;
    }
    out.append(text, at, open - at).append(value->second);
    at = close + 1;
  }
  std::ofstream file(argv[3], std::ios::binary);
  file << out;
  return file.good() ? 0 : 1;
}
