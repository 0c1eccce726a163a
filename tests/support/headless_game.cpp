#include "support/headless_game.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "files/posix/posix_file_system.h"
#include "support/screen_text.h"

namespace rimo::test {
namespace {

std::filesystem::path makeTempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "rimo-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// Each test process keeps the player's own files (what a failed save keeps)
// and log (why a save fell back) in a directory of its own, never in the
// home of whoever runs the tests; the programs a test starts inherit it.
struct PrivateDataHome {
  PrivateDataHome() : path(makeTempDirectory()) {
    setenv("XDG_DATA_HOME", path.c_str(), 1);
    setenv("XDG_STATE_HOME", (path / "state").c_str(), 1);
  }
  ~PrivateDataHome() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  PrivateDataHome(const PrivateDataHome&) = delete;
  PrivateDataHome& operator=(const PrivateDataHome&) = delete;
  std::filesystem::path path;
};
const PrivateDataHome kPrivateDataHome;

}  // namespace

TempDirectory::TempDirectory()
    : previous_(std::filesystem::current_path()), path_(makeTempDirectory()) {
  std::filesystem::current_path(path_);
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
  std::filesystem::remove_all(path_, ignored);
}

HeadlessGame::HeadlessGame(TimeOfDay start)
    : platform(start), files(makeCurrentDirectoryFileSystem()), console(platform, *files) {}

void HeadlessGame::pressAt(double seconds, Keystroke key) {
  platform.pressAt(static_cast<std::uint64_t>(std::llround(seconds * kNsPerS)), key);
}

void HeadlessGame::pressAt(double seconds, KeyValue key) { pressAt(seconds, keystrokeOf(key)); }

double HeadlessGame::nowSeconds() const { return static_cast<double>(platform.nowNs()) / kNsPerS; }

std::string textIn(const Frame& frame, int row, int column, int length) {
  std::string text;
  for (int c = column; c < column + length; ++c) {
    const int byte = glyphInCell(frame, row, c);
    text.push_back(byte < 0 ? '?' : static_cast<char>(byte));
  }
  return text;
}

int cellColourIn(const Frame& frame, int row, int column) {
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      const int colour =
          frame[((row - 1) * kCellHeight + y) * kScreenWidth + (column - 1) * kCellWidth + x];
      if (colour != 0) return colour;
    }
  return 0;
}

std::string trimmedRight(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string HeadlessGame::textAt(int row, int column, int length) const {
  return textIn(console.screen.frame(), row, column, length);
}

std::string HeadlessGame::rowText(int row) const { return textAt(row, 1, kTextColumns); }

int HeadlessGame::cellColour(int row, int column) const {
  return cellColourIn(console.screen.frame(), row, column);
}

Keystroke keystrokeOf(KeyValue key) {
  return key.size() == 2 ? extendedKey(key[1]) : characterKey(key[0]);
}

}  // namespace rimo::test
