#include "platform/web/web_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/code_page.h"

namespace rimo::web {
namespace {

struct Held {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// For keys that never type text either Alt counts as Alt.
Held heldOnKeyWithoutText(const DomKeyDown& key) { return {key.shift, key.ctrl, key.alt}; }

// On a typing key AltGr types text (@ { } on Nordic layouts); browsers on
// Windows report it as Ctrl with Alt.
Held heldOnTypingKey(const DomKeyDown& key) {
  const bool altGr = key.altGraph || (key.ctrl && key.alt);
  return {key.shift, key.ctrl && !altGr, key.alt && !altGr};
}

struct FunctionKey {
  std::string_view code;
  std::uint8_t plain, shift, ctrl, alt;
};

// PC BIOS scan codes of F1..F12 and their Shift, Ctrl and Alt forms.
// clang-format off
constexpr std::array<FunctionKey, 12> kFunctionKeys = {{
    {"F1",  59,  84,  94, 104}, {"F2",  60,  85,  95, 105},
    {"F3",  61,  86,  96, 106}, {"F4",  62,  87,  97, 107},
    {"F5",  63,  88,  98, 108}, {"F6",  64,  89,  99, 109},
    {"F7",  65,  90, 100, 110}, {"F8",  66,  91, 101, 111},
    {"F9",  67,  92, 102, 112}, {"F10", 68,  93, 103, 113},
    {"F11", 133, 135, 137, 139}, {"F12", 134, 136, 138, 140},
}};
// clang-format on
static_assert(kFunctionKeys[0].plain == 59 && kFunctionKeys[11].alt == 140);

struct NavigationKey {
  std::string_view greyCode;
  std::string_view keypadCode;  // the same key on the keypad with Num Lock off
  std::uint8_t plain, ctrl, alt;
};

// PC BIOS scan codes of the arrow and editing block; Shift leaves them as they are.
// clang-format off
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {"Home",      "Numpad7",       71, 119, 151},
    {"ArrowUp",   "Numpad8",       72, 141, 152},
    {"PageUp",    "Numpad9",       73, 132, 153},
    {"ArrowLeft", "Numpad4",       75, 115, 155},
    {"ArrowRight","Numpad6",       77, 116, 157},
    {"End",       "Numpad1",       79, 117, 159},
    {"ArrowDown", "Numpad2",       80, 145, 160},
    {"PageDown",  "Numpad3",       81, 118, 161},
    {"Insert",    "Numpad0",       82, 146, 162},
    {"Delete",    "NumpadDecimal", 83, 147, 163},
}};
// clang-format on
static_assert(kNavigationKeys[3].plain == 75 && kNavigationKeys[4].plain == 77);

// PC scan codes of the letter keys, a to z.
// clang-format off
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
// clang-format on
static_assert(kLetterScanCodes[0] == 30 && kLetterScanCodes[25] == 44);

constexpr std::uint8_t kAltDigitOneScan = 120;  // Alt+1; Alt+0 is 129
constexpr std::uint8_t kAltMinusScan = 130;
constexpr std::uint8_t kAltEqualsScan = 131;
constexpr std::uint8_t kCtrlTwoScan = 3;
constexpr std::uint8_t kCtrlPrintScreenScan = 114;
constexpr std::uint8_t kShiftTabScan = 15;
// Keys the PC gave scan codes the keyboard service does not pass on.
constexpr std::uint8_t kAltEscScan = 1;
constexpr std::uint8_t kAltBackspaceScan = 14;
constexpr std::uint8_t kCtrlTabScan = 148;
constexpr std::uint8_t kAltTabScan = 165;

constexpr std::uint8_t kCtrlEnterCharacter = 10;
constexpr std::uint8_t kCtrlBackspaceCharacter = 127;

bool isEnter(std::string_view code) { return code == "Enter" || code == "NumpadEnter"; }

// Enter, Esc, Backspace and Tab: keys that never type text.
std::optional<std::optional<Keystroke>> editingKey(std::string_view code, Held held) {
  if (isEnter(code)) {
    if (held.alt) return std::optional<Keystroke>();  // the full-screen switch
    return characterKey(held.ctrl ? kCtrlEnterCharacter : 13);
  }
  if (code == "Escape") return held.alt ? extendedKey(kAltEscScan) : characterKey(27);
  if (code == "Backspace") {
    if (held.alt) return extendedKey(kAltBackspaceScan);
    return characterKey(held.ctrl ? kCtrlBackspaceCharacter : 8);
  }
  if (code == "Tab") {
    if (held.alt) return extendedKey(kAltTabScan);
    if (held.ctrl) return extendedKey(kCtrlTabScan);
    return held.shift ? extendedKey(kShiftTabScan) : characterKey(9);
  }
  return std::nullopt;
}

std::optional<Keystroke> functionKey(const FunctionKey& f, Held held) {
  if (held.alt) return extendedKey(f.alt);
  if (held.ctrl) return extendedKey(f.ctrl);
  return extendedKey(held.shift ? f.shift : f.plain);
}

std::optional<Keystroke> greyNavigationKey(const NavigationKey& n, Held held) {
  if (held.alt) return extendedKey(n.alt);
  return extendedKey(held.ctrl ? n.ctrl : n.plain);
}

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// A `key` of one character is the text the key types; names such as
// "ArrowLeft" or "Dead" are longer.
bool isOneCharacter(std::string_view key) {
  return !key.empty() && utf8Length(static_cast<unsigned char>(key[0])) == key.size();
}

bool isControlCharacter(unsigned char byte) { return byte < 32 || byte == 127; }

std::optional<Keystroke> textKey(std::string_view key) {
  if (!isOneCharacter(key)) return std::nullopt;
  const auto byte = cp437Byte(key);
  if (!byte || isControlCharacter(*byte)) return std::nullopt;
  return characterKey(*byte);
}

// Num Lock (a digit in `key`) and Shift decide between digits and movement,
// as on the PC; Alt on the keypad was for typing character codes and gives
// nothing.
std::optional<Keystroke> keypadNavigationKey(const NavigationKey& n, const DomKeyDown& key) {
  const Held held = heldOnKeyWithoutText(key);
  if (held.alt) return std::nullopt;
  if (held.ctrl) return extendedKey(n.ctrl);
  if (isOneCharacter(key.key)) return textKey(key.key);
  return extendedKey(n.plain);
}

// a..z by the letter the layout gives, else by the key's place.
std::optional<int> letterIndex(const DomKeyDown& key) {
  if (key.key.size() == 1) {
    const char c = key.key[0];
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= 'A' && c <= 'Z') return c - 'A';
  }
  if (key.code.size() == 4 && key.code.starts_with("Key") && key.code[3] >= 'A' &&
      key.code[3] <= 'Z') {
    return key.code[3] - 'A';
  }
  return std::nullopt;
}

std::optional<int> digitRowIndex(std::string_view code) {
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return code[5] == '0' ? 9 : code[5] - '1';
  }
  return std::nullopt;
}

std::optional<Keystroke> altDigitRowKey(std::string_view code) {
  if (auto digit = digitRowIndex(code)) {
    return extendedKey(static_cast<std::uint8_t>(kAltDigitOneScan + *digit));
  }
  if (code == "Minus") return extendedKey(kAltMinusScan);
  if (code == "Equal") return extendedKey(kAltEqualsScan);
  return std::nullopt;
}

// The control characters of the PC's Ctrl with the keys beside the letters.
std::optional<Keystroke> ctrlPunctuationKey(std::string_view code) {
  if (code == "Digit2") return extendedKey(kCtrlTwoScan);
  if (code == "BracketLeft") return characterKey(27);
  if (code == "Backslash") return characterKey(28);
  if (code == "BracketRight") return characterKey(29);
  if (code == "Digit6") return characterKey(30);
  if (code == "Minus") return characterKey(31);
  if (code == "PrintScreen") return extendedKey(kCtrlPrintScreenScan);
  return std::nullopt;
}

// A typing key with Ctrl or Alt gives the PC's Ctrl or Alt form; without
// them, its character.
std::optional<Keystroke> typingKey(const DomKeyDown& key) {
  const Held held = heldOnTypingKey(key);
  if (!held.ctrl && !held.alt) return textKey(key.key);
  if (auto letter = letterIndex(key)) {
    if (held.alt) return extendedKey(kLetterScanCodes[*letter]);
    return characterKey(static_cast<std::uint8_t>(*letter + 1));
  }
  if (key.code == "Space") return characterKey(32);
  return held.alt ? altDigitRowKey(key.code) : ctrlPunctuationKey(key.code);
}

template <typename Table, typename Field>
const typename Table::value_type* findKey(const Table& table, Field field, std::string_view code) {
  auto it =
      std::find_if(table.begin(), table.end(), [&](const auto& k) { return k.*field == code; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Keystroke> keystrokeOfKeyDown(const DomKeyDown& key) {
  const Held held = heldOnKeyWithoutText(key);
  if (auto editing = editingKey(key.code, held)) return *editing;
  if (const auto* f = findKey(kFunctionKeys, &FunctionKey::code, key.code)) {
    return functionKey(*f, held);
  }
  if (const auto* n = findKey(kNavigationKeys, &NavigationKey::keypadCode, key.code)) {
    return keypadNavigationKey(*n, key);
  }
  if (const auto* n = findKey(kNavigationKeys, &NavigationKey::greyCode, key.code)) {
    return greyNavigationKey(*n, held);
  }
  return typingKey(key);
}

bool isFullScreenToggle(const DomKeyDown& key) { return key.alt && isEnter(key.code); }

std::vector<Keystroke> keystrokesOfText(std::string_view utf8) {
  std::vector<Keystroke> keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length =
        std::min(utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    if (auto key = textKey(utf8.substr(i, length))) keys.push_back(*key);
    i += length;
  }
  return keys;
}

}  // namespace rimo::web
