// The key poll: a 15-keystroke queue filled by the platform, read one
// keystroke at a time by the game.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "console/keystroke.h"
#include "console/platform.h"

namespace rimo {

// What pollKey returns: 0 bytes (no key), 1 (a character code) or 2 (the
// byte 0, then a scan code). Compares as a byte text.
class KeyValue {
 public:
  constexpr KeyValue() = default;
  static constexpr KeyValue character(std::uint8_t c) { return KeyValue(c, 0, 1); }
  static constexpr KeyValue extended(std::uint8_t scan) { return KeyValue(0, scan, 2); }

  constexpr bool empty() const { return size_ == 0; }
  constexpr int size() const { return size_; }
  constexpr std::uint8_t operator[](int i) const { return bytes_[i]; }
  std::string_view text() const { return {reinterpret_cast<const char*>(bytes_.data()), size_}; }

  friend bool operator==(const KeyValue& a, const KeyValue& b) { return a.text() == b.text(); }
  friend std::strong_ordering operator<=>(const KeyValue& a, const KeyValue& b) {
    return a.text() <=> b.text();
  }

 private:
  constexpr KeyValue(std::uint8_t a, std::uint8_t b, std::uint8_t n) : bytes_{a, b}, size_(n) {}
  std::array<std::uint8_t, 2> bytes_{};
  std::uint8_t size_ = 0;
};

inline constexpr KeyValue kEnterKey = KeyValue::character(kEnterCharacter);
inline constexpr KeyValue kEscKey = KeyValue::character(kEscCharacter);
inline constexpr KeyValue kBackspaceKey = KeyValue::character(kBackspaceCharacter);
inline constexpr KeyValue kSpaceKey = KeyValue::character(kSpaceCharacter);
inline constexpr KeyValue kLeftKey = KeyValue::extended(kScanLeft);
inline constexpr KeyValue kRightKey = KeyValue::extended(kScanRight);
inline constexpr KeyValue kUpKey = KeyValue::extended(kScanUp);
inline constexpr KeyValue kDownKey = KeyValue::extended(kScanDown);

// The BIOS keyboard buffer: 16 words at 40:1E, one always left free.
inline constexpr int kKeyQueueCapacity = 15;
// The longest rest an empty poll may give the processor.
inline constexpr std::uint64_t kPollRestNs = 1'000'000;

// Whether a key without a character code is passed on as 0 + scan code.
bool isListedScanCode(std::uint8_t scan);

class Keyboard : public KeystrokeSink {
 public:
  explicit Keyboard(Platform& platform);

  // Never waits longer than one brief rest; empty when no key is waiting.
  // A caller that knows nothing will change before then may offer a longer
  // rest; a platform takes at most what suits it.
  KeyValue pollKey(std::uint64_t restNs = kPollRestNs);
  // The first non-empty pollKey value: what a loop around pollKey gives,
  // but sleeping until a keystroke arrives instead of waking every rest.
  KeyValue awaitKey();
  // Thread-safe; a keystroke arriving while 15 wait is dropped.
  void deliver(Keystroke key) override;
  void discardWaiting();
  // Takes the oldest waiting keystroke whose value is `key`, leaving the
  // others waiting in their order; false when none is. Never rests.
  bool takeWaiting(const KeyValue& key);
  // True once the program is to end (its window closed): a wait for
  // something other than a key gives up then too.
  bool closeRequested() const { return platform_.quitRequested(); }

 private:
  bool takeOldest(Keystroke& key);
  KeyValue takeValue();

  Platform& platform_;
  mutable std::mutex mutex_;
  std::array<Keystroke, kKeyQueueCapacity> queue_{};
  int head_ = 0;
  int count_ = 0;
};

}  // namespace rimo
