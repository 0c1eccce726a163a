// A keystroke as the PC keyboard buffer held it: a character code, or the
// character 0 with a scan code for a key that produces no character.
#pragma once

#include <cstdint>

namespace rimo {

struct Keystroke {
  std::uint8_t character = 0;  // code page 437 byte; 0 for an extended key
  std::uint8_t scanCode = 0;   // meaningful when character is 0

  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// Character codes of the keys that have a name (ASCII control codes, as the
// BIOS keyboard service gives them).
inline constexpr std::uint8_t kBackspaceCharacter = 8;
inline constexpr std::uint8_t kTabCharacter = 9;
inline constexpr std::uint8_t kEnterCharacter = 13;
inline constexpr std::uint8_t kEscCharacter = 27;
inline constexpr std::uint8_t kSpaceCharacter = 32;

// Scan codes the game gives a meaning to (IBM PC keyboard scan codes, set 1,
// as the BIOS keyboard service int 16h returns them).
inline constexpr std::uint8_t kScanUp = 72;
inline constexpr std::uint8_t kScanLeft = 75;
inline constexpr std::uint8_t kScanRight = 77;
inline constexpr std::uint8_t kScanDown = 80;

inline constexpr Keystroke characterKey(std::uint8_t c) { return {c, 0}; }
inline constexpr Keystroke extendedKey(std::uint8_t scan) { return {0, scan}; }

// Receives keystrokes from the platform, possibly on another thread.
class KeystrokeSink {
 public:
  virtual ~KeystrokeSink() = default;
  virtual void deliver(Keystroke key) = 0;
};

}  // namespace rimo
