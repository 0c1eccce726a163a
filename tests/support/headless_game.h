// A whole console on the headless machine, for running game steps in tests:
// keys are scripted at virtual times and the screen is read back as text.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "console/console.h"
#include "console/timer.h"
#include "game/flow.h"
#include "platform/headless/headless_platform.h"
#include "support/tone_log.h"

namespace rimo::test {

inline constexpr std::uint64_t kNsPerS = kNsPerSecond;
inline constexpr std::uint64_t kNsPerMs = kNsPerS / 1'000;

// A fresh directory made current for the test's lifetime, removed after.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  TempDirectory(const TempDirectory&) = delete;
  TempDirectory& operator=(const TempDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// The characters in a text row of a picture, by glyph (blank cells read as
// spaces, a cell matching no glyph as '?').
std::string textIn(const Frame& frame, int row, int column, int length);
// The colour of the glyph pixels in a cell (0 for a blank cell).
int cellColourIn(const Frame& frame, int row, int column);
// The text without its trailing blanks.
std::string trimmedRight(std::string text);

struct HeadlessGame {
  explicit HeadlessGame(TimeOfDay start = {12, 0, 0, 0});

  // Scripts a key at a virtual time in seconds from the start.
  void pressAt(double seconds, Keystroke key);
  void pressAt(double seconds, KeyValue key);
  double nowSeconds() const;

  // The characters of a text row, read back from the picture by glyph
  // (blank cells read as spaces).
  std::string rowText(int row) const;
  std::string textAt(int row, int column, int length) const;
  // The colour of the glyph pixels in a cell (0 for a blank cell).
  int cellColour(int row, int column) const;

  TempDirectory directory;
  HeadlessPlatform platform;
  std::unique_ptr<FileSystem> files;
  Console console;
  ToneLog toneLog{console.speaker, platform};
  CarriedState state;
};

// The keystroke that gives a key value.
Keystroke keystrokeOf(KeyValue key);

}  // namespace rimo::test
