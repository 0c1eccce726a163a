#include "console/keyboard.h"

#include <array>

#include "console/failure.h"

namespace rimo {
namespace {

// Scan codes of keys without a character code that the keyboard service
// passes on; every other such key gives no value. The extended codes of the
// IBM PC AT BIOS (int 16h), with the enhanced keyboard's F11, F12 and Ctrl
// forms (IBM PS/2 and PC BIOS Interface Technical Reference, int 16h).
constexpr std::array<bool, 256> listedScanCodes() {
  std::array<bool, 256> listed{};
  auto range = [&listed](int first, int last) {
    for (int scan = first; scan <= last; ++scan) listed[scan] = true;
  };
  range(3, 3);    // Ctrl+2
  range(15, 15);  // Shift+Tab
  range(16, 25);  // Alt+Q..P
  range(30, 38);  // Alt+A..L
  range(44, 50);  // Alt+Z..M
  range(59, 68);  // F1..F10
  for (int scan : {71, 72, 73, 75, 77, 79, 80, 81, 82, 83}) listed[scan] = true;
  range(84, 113);   // Shift, Ctrl, Alt with F1..F10
  range(114, 140);  // Ctrl+PrtSc .. Alt+F12
  return listed;
}

constexpr std::array<bool, 256> kListedScanCodes = listedScanCodes();

// The arrows and F1 pass; Alt or Ctrl with Up and Down (152, 160, 141, 145)
// and the codes between the ranges do not.
static_assert(kListedScanCodes[kScanLeft] && kListedScanCodes[kScanRight] &&
              kListedScanCodes[kScanUp] && kListedScanCodes[kScanDown] && kListedScanCodes[59]);
static_assert(!kListedScanCodes[152] && !kListedScanCodes[160] && !kListedScanCodes[141] &&
              !kListedScanCodes[145] && !kListedScanCodes[74] && !kListedScanCodes[0]);

// What the BIOS would give for a keystroke: its character, or 0 and its scan
// code.
KeyValue valueOf(const Keystroke& key) {
  return key.character != 0 ? KeyValue::character(key.character) : KeyValue::extended(key.scanCode);
}

}  // namespace

bool isListedScanCode(std::uint8_t scan) { return kListedScanCodes[scan]; }

Keyboard::Keyboard(Platform& platform) : platform_(platform) {}

void Keyboard::deliver(Keystroke key) {
  std::lock_guard lock(mutex_);
  if (count_ == kKeyQueueCapacity) return;  // the PC's buffer drops keys while full
  queue_[(head_ + count_) % kKeyQueueCapacity] = key;
  ++count_;
}

bool Keyboard::takeOldest(Keystroke& key) {
  std::lock_guard lock(mutex_);
  if (count_ == 0) return false;
  key = queue_[head_];
  head_ = (head_ + 1) % kKeyQueueCapacity;
  --count_;
  return true;
}

// The value of the oldest waiting keystroke; unlisted extended keys are
// dropped on the way. Empty when nothing (else) is waiting.
KeyValue Keyboard::takeValue() {
  Keystroke key;
  while (takeOldest(key)) {
    if (key.character != 0 || isListedScanCode(key.scanCode)) return valueOf(key);
  }
  return {};
}

bool Keyboard::takeWaiting(const KeyValue& key) {
  std::lock_guard lock(mutex_);
  for (int i = 0; i < count_; ++i) {
    if (valueOf(queue_[(head_ + i) % kKeyQueueCapacity]) != key) continue;
    // The later ones close up behind it.
    for (int j = i; j + 1 < count_; ++j) {
      queue_[(head_ + j) % kKeyQueueCapacity] = queue_[(head_ + j + 1) % kKeyQueueCapacity];
    }
    --count_;
    return true;
  }
  return false;
}

KeyValue Keyboard::pollKey(std::uint64_t restNs) {
  if (platform_.quitRequested()) throw ProgramClosed{};
  if (KeyValue value = takeValue(); !value.empty()) return value;
  // An empty queue lets the processor rest briefly; a keystroke ends the rest.
  platform_.restBriefly(restNs);
  return takeValue();
}

KeyValue Keyboard::awaitKey() {
  for (;;) {
    if (platform_.quitRequested()) throw ProgramClosed{};
    if (KeyValue value = takeValue(); !value.empty()) return value;
    platform_.waitForKeystroke();
  }
}

void Keyboard::discardWaiting() {
  std::lock_guard lock(mutex_);
  head_ = 0;
  count_ = 0;
}

}  // namespace rimo
