#include "platform/shared/pc_keyboard.h"

#include <algorithm>
#include <array>

#include "console/code_page.h"

namespace rimo {
namespace {

struct Held {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// For keys that never type text either Alt counts as Alt.
Held heldOnKeyWithoutText(const PcKeyDown& key) { return {key.shift, key.ctrl, key.alt}; }

// On a typing key AltGr types text (@ { } on Nordic layouts).
Held heldOnTypingKey(const PcKeyDown& key) {
  return {key.shift, key.ctrl && !key.altGr, key.alt && !key.altGr};
}

struct FunctionKey {
  PcKey key;
  std::uint8_t plain, shift, ctrl, alt;
};

// PC BIOS scan codes of F1..F12 and their Shift, Ctrl and Alt forms (IBM PC
// AT BIOS extended codes; F11 and F12 from the enhanced keyboard's int 16h).
// clang-format off
constexpr std::array<FunctionKey, 12> kFunctionKeys = {{
    {PcKey::f1,  59,  84,  94, 104}, {PcKey::f2,  60,  85,  95, 105},
    {PcKey::f3,  61,  86,  96, 106}, {PcKey::f4,  62,  87,  97, 107},
    {PcKey::f5,  63,  88,  98, 108}, {PcKey::f6,  64,  89,  99, 109},
    {PcKey::f7,  65,  90, 100, 110}, {PcKey::f8,  66,  91, 101, 111},
    {PcKey::f9,  67,  92, 102, 112}, {PcKey::f10, 68,  93, 103, 113},
    {PcKey::f11, 133, 135, 137, 139}, {PcKey::f12, 134, 136, 138, 140},
}};
// clang-format on

// F1..F12 in order; F1..F10 count up from 59, 84, 94 and 104; F11 and F12
// pair up from 133.
constexpr bool functionKeysCountUp() {
  for (std::size_t i = 0; i < kFunctionKeys.size(); ++i) {
    if (kFunctionKeys[i].key != static_cast<PcKey>(static_cast<std::size_t>(PcKey::f1) + i)) {
      return false;
    }
  }
  for (std::size_t i = 0; i < 10; ++i) {
    const FunctionKey& f = kFunctionKeys[i];
    if (f.plain != 59 + i || f.shift != 84 + i || f.ctrl != 94 + i || f.alt != 104 + i)
      return false;
  }
  for (std::size_t i = 10; i < 12; ++i) {
    const FunctionKey& f = kFunctionKeys[i];
    if (f.plain != 123 + i || f.shift != 125 + i || f.ctrl != 127 + i || f.alt != 129 + i) {
      return false;
    }
  }
  return true;
}
static_assert(functionKeysCountUp());

struct NavigationKey {
  PcKey greyKey;
  PcKey keypadKey;  // the same key on the keypad with Num Lock off
  std::uint8_t plain, ctrl, alt;
};

// PC BIOS scan codes of the arrow and editing block (the keypad's codes; the
// enhanced keyboard's Ctrl and Alt forms); Shift leaves them as they are.
// clang-format off
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {PcKey::home,     PcKey::keypad7,      71, 119, 151},
    {PcKey::up,       PcKey::keypad8,      72, 141, 152},
    {PcKey::pageUp,   PcKey::keypad9,      73, 132, 153},
    {PcKey::left,     PcKey::keypad4,      75, 115, 155},
    {PcKey::right,    PcKey::keypad6,      77, 116, 157},
    {PcKey::end,      PcKey::keypad1,      79, 117, 159},
    {PcKey::down,     PcKey::keypad2,      80, 145, 160},
    {PcKey::pageDown, PcKey::keypad3,      81, 118, 161},
    {PcKey::insert,   PcKey::keypad0,      82, 146, 162},
    {PcKey::del,      PcKey::keypadPeriod, 83, 147, 163},
}};
// clang-format on

constexpr bool navigationKeysAreOrdered() {
  for (std::size_t i = 1; i < kNavigationKeys.size(); ++i) {
    if (kNavigationKeys[i].plain <= kNavigationKeys[i - 1].plain) return false;
  }
  return true;
}
static_assert(navigationKeysAreOrdered());
static_assert(kNavigationKeys[1].plain == kScanUp && kNavigationKeys[3].plain == kScanLeft &&
              kNavigationKeys[4].plain == kScanRight && kNavigationKeys[6].plain == kScanDown);
static_assert(kNavigationKeys[3].ctrl == 115 && kNavigationKeys[1].alt == 152);

// PC scan codes (set 1) of the letter keys, a to z: the Alt+letter codes.
// clang-format off
constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};
// clang-format on

// Each letter once, all in the three rows Q..P (16..25), A..L (30..38) and
// Z..M (44..50).
constexpr bool letterScanCodesAreTheLetterRows() {
  std::array<bool, 256> seen{};
  for (const std::uint8_t scan : kLetterScanCodes) {
    const bool inRow =
        (scan >= 16 && scan <= 25) || (scan >= 30 && scan <= 38) || (scan >= 44 && scan <= 50);
    if (!inRow || seen[scan]) return false;
    seen[scan] = true;
  }
  return true;
}
static_assert(letterScanCodesAreTheLetterRows());
static_assert(kLetterScanCodes[0] == 30 && kLetterScanCodes['q' - 'a'] == 16 &&
              kLetterScanCodes['z' - 'a'] == 44 && kLetterScanCodes['m' - 'a'] == 50);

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

// Where a run of PcKey values that follow each other holds a key, its place in the run.
std::optional<int> placeIn(PcKey first, PcKey last, PcKey key) {
  if (key < first || key > last) return std::nullopt;
  return static_cast<int>(key) - static_cast<int>(first);
}

bool isEnter(PcKey key) { return key == PcKey::enter || key == PcKey::keypadEnter; }

// Enter, Esc, Backspace and Tab: keys that never type text.
std::optional<std::optional<Keystroke>> editingKey(PcKey key, Held held) {
  if (isEnter(key)) {
    if (held.alt) return std::optional<Keystroke>();  // the full-screen switch
    return characterKey(held.ctrl ? kCtrlEnterCharacter : kEnterCharacter);
  }
  switch (key) {
    case PcKey::esc:
      return held.alt ? extendedKey(kAltEscScan) : characterKey(kEscCharacter);
    case PcKey::backspace:
      if (held.alt) return extendedKey(kAltBackspaceScan);
      return characterKey(held.ctrl ? kCtrlBackspaceCharacter : kBackspaceCharacter);
    case PcKey::tab:
      if (held.alt) return extendedKey(kAltTabScan);
      if (held.ctrl) return extendedKey(kCtrlTabScan);
      return held.shift ? extendedKey(kShiftTabScan) : characterKey(kTabCharacter);
    default:
      return std::nullopt;
  }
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

// ASCII's control characters: 0x00..0x1F and DEL.
bool isControlCharacter(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The keystroke of one typed character; control characters are keys of
// their own and come from key-downs.
std::optional<Keystroke> textKey(std::string_view utf8Character) {
  const auto byte = cp437Byte(utf8Character);
  if (!byte || isControlCharacter(*byte)) return std::nullopt;
  return characterKey(*byte);
}

// Num Lock and Shift decide between digits (text) and movement, as on the
// PC; Alt on the keypad was for typing character codes and gives nothing.
std::optional<Keystroke> keypadNavigationKey(const NavigationKey& n, const PcKeyDown& key) {
  const Held held = heldOnKeyWithoutText(key);
  if (held.alt) return std::nullopt;
  if (held.ctrl) return extendedKey(n.ctrl);
  if (key.keypadTypesDigits) return textKey(key.text);
  return extendedKey(n.plain);
}

// a..z by the letter the layout gives, else by the key's place.
std::optional<int> letterIndex(const PcKeyDown& key) {
  if (key.layoutLetter) return *key.layoutLetter - 'a';
  return placeIn(PcKey::a, PcKey::z, key.key);
}

std::optional<Keystroke> altDigitRowKey(PcKey key) {
  if (auto digit = placeIn(PcKey::digit1, PcKey::digit0, key)) {
    return extendedKey(static_cast<std::uint8_t>(kAltDigitOneScan + *digit));
  }
  if (key == PcKey::minus) return extendedKey(kAltMinusScan);
  if (key == PcKey::equals) return extendedKey(kAltEqualsScan);
  return std::nullopt;
}

// The control characters of the PC's Ctrl with the keys beside the letters.
std::optional<Keystroke> ctrlPunctuationKey(PcKey key) {
  switch (key) {
    case PcKey::digit2:
      return extendedKey(kCtrlTwoScan);
    case PcKey::leftBracket:  // Ctrl+[ is Esc
      return characterKey(kEscCharacter);
    case PcKey::backslash:
      return characterKey(28);
    case PcKey::rightBracket:
      return characterKey(29);
    case PcKey::digit6:
      return characterKey(30);
    case PcKey::minus:
      return characterKey(31);
    case PcKey::printScreen:
      return extendedKey(kCtrlPrintScreenScan);
    default:
      return std::nullopt;
  }
}

// A typing key with Ctrl or Alt gives the PC's Ctrl or Alt form; without
// them, its text.
std::optional<Keystroke> typingKey(const PcKeyDown& key) {
  const Held held = heldOnTypingKey(key);
  if (!held.ctrl && !held.alt) return textKey(key.text);
  if (auto letter = letterIndex(key)) {
    if (held.alt) return extendedKey(kLetterScanCodes[*letter]);
    return characterKey(static_cast<std::uint8_t>(*letter + 1));
  }
  if (key.key == PcKey::space) return characterKey(kSpaceCharacter);
  return held.alt ? altDigitRowKey(key.key) : ctrlPunctuationKey(key.key);
}

template <typename Table, typename Field>
const typename Table::value_type* findKey(const Table& table, Field field, PcKey key) {
  auto it =
      std::find_if(table.begin(), table.end(), [&](const auto& k) { return k.*field == key; });
  return it == table.end() ? nullptr : &*it;
}

}  // namespace

std::optional<Keystroke> keystrokeOfPcKeyDown(const PcKeyDown& key) {
  const Held held = heldOnKeyWithoutText(key);
  if (auto editing = editingKey(key.key, held)) return *editing;
  if (const auto* f = findKey(kFunctionKeys, &FunctionKey::key, key.key)) {
    return functionKey(*f, held);
  }
  if (const auto* n = findKey(kNavigationKeys, &NavigationKey::keypadKey, key.key)) {
    return keypadNavigationKey(*n, key);
  }
  if (const auto* n = findKey(kNavigationKeys, &NavigationKey::greyKey, key.key)) {
    return greyNavigationKey(*n, held);
  }
  return typingKey(key);
}

bool givesCtrlOrAltForm(const PcKeyDown& key) {
  const Held held = heldOnTypingKey(key);
  return held.ctrl || held.alt;
}

bool isPcFullScreenToggle(const PcKeyDown& key) { return key.alt && isEnter(key.key); }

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

}  // namespace rimo
