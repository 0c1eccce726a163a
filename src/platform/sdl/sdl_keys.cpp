#include "platform/sdl/sdl_keys.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/code_page.h"

namespace rimo {
namespace {

struct Held {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// For keys that never type text either Alt counts as Alt.
Held heldOnKeyWithoutText(Uint16 mod) {
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0};
}

// On a typing key the right Alt is AltGr, which types text (@ { } on Nordic layouts).
Held heldOnTypingKey(Uint16 mod) {
  const bool altGr = (mod & (KMOD_RALT | KMOD_MODE)) != 0;
  return {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0 && !altGr,
          (mod & KMOD_LALT) != 0 && !altGr};
}

struct FunctionKey {
  SDL_Scancode key;
  std::uint8_t plain, shift, ctrl, alt;
};

// PC BIOS scan codes of F1..F12 and their Shift, Ctrl and Alt forms (IBM PC
// AT BIOS extended codes; F11 and F12 from the enhanced keyboard's int 16h).
// clang-format off
constexpr std::array<FunctionKey, 12> kFunctionKeys = {{
    {SDL_SCANCODE_F1,  59,  84,  94, 104}, {SDL_SCANCODE_F2,  60,  85,  95, 105},
    {SDL_SCANCODE_F3,  61,  86,  96, 106}, {SDL_SCANCODE_F4,  62,  87,  97, 107},
    {SDL_SCANCODE_F5,  63,  88,  98, 108}, {SDL_SCANCODE_F6,  64,  89,  99, 109},
    {SDL_SCANCODE_F7,  65,  90, 100, 110}, {SDL_SCANCODE_F8,  66,  91, 101, 111},
    {SDL_SCANCODE_F9,  67,  92, 102, 112}, {SDL_SCANCODE_F10, 68,  93, 103, 113},
    {SDL_SCANCODE_F11, 133, 135, 137, 139}, {SDL_SCANCODE_F12, 134, 136, 138, 140},
}};
// clang-format on

// F1..F10 count up from 59, 84, 94 and 104; F11 and F12 pair up from 133.
constexpr bool functionKeysCountUp() {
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
  SDL_Scancode greyKey;
  SDL_Scancode keypadKey;  // the same key on the keypad with Num Lock off
  std::uint8_t plain, ctrl, alt;
};

// PC BIOS scan codes of the arrow and editing block (the keypad's codes; the
// enhanced keyboard's Ctrl and Alt forms); Shift leaves them as they are.
// clang-format off
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {SDL_SCANCODE_HOME,     SDL_SCANCODE_KP_7,      71, 119, 151},
    {SDL_SCANCODE_UP,       SDL_SCANCODE_KP_8,      72, 141, 152},
    {SDL_SCANCODE_PAGEUP,   SDL_SCANCODE_KP_9,      73, 132, 153},
    {SDL_SCANCODE_LEFT,     SDL_SCANCODE_KP_4,      75, 115, 155},
    {SDL_SCANCODE_RIGHT,    SDL_SCANCODE_KP_6,      77, 116, 157},
    {SDL_SCANCODE_END,      SDL_SCANCODE_KP_1,      79, 117, 159},
    {SDL_SCANCODE_DOWN,     SDL_SCANCODE_KP_2,      80, 145, 160},
    {SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_KP_3,      81, 118, 161},
    {SDL_SCANCODE_INSERT,   SDL_SCANCODE_KP_0,      82, 146, 162},
    {SDL_SCANCODE_DELETE,   SDL_SCANCODE_KP_PERIOD, 83, 147, 163},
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

bool isEnter(SDL_Scancode key) {
  return key == SDL_SCANCODE_RETURN || key == SDL_SCANCODE_KP_ENTER;
}

bool isModifierKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// Enter, Esc, Backspace and Tab: keys that never come as text input.
std::optional<std::optional<Keystroke>> editingKey(SDL_Scancode key, Held held) {
  if (isEnter(key)) {
    if (held.alt) return std::optional<Keystroke>();  // the full-screen switch
    return characterKey(held.ctrl ? kCtrlEnterCharacter : kEnterCharacter);
  }
  switch (key) {
    case SDL_SCANCODE_ESCAPE:
      return held.alt ? extendedKey(kAltEscScan) : characterKey(kEscCharacter);
    case SDL_SCANCODE_BACKSPACE:
      if (held.alt) return extendedKey(kAltBackspaceScan);
      return characterKey(held.ctrl ? kCtrlBackspaceCharacter : kBackspaceCharacter);
    case SDL_SCANCODE_TAB:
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

// Num Lock and Shift decide between digits (text input) and movement, as on
// the PC; Alt on the keypad was for typing character codes and gives nothing.
std::optional<Keystroke> keypadNavigationKey(const NavigationKey& n, Uint16 mod) {
  const Held held = heldOnKeyWithoutText(mod);
  if (held.alt) return std::nullopt;
  if (held.ctrl) return extendedKey(n.ctrl);
  const bool numLock = (mod & KMOD_NUM) != 0;
  if (numLock != held.shift) return std::nullopt;
  return extendedKey(n.plain);
}

// a..z by the letter the layout gives, else by the key's place.
std::optional<int> letterIndex(const SDL_Keysym& key) {
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) return key.sym - SDLK_a;
  if (key.scancode >= SDL_SCANCODE_A && key.scancode <= SDL_SCANCODE_Z) {
    return key.scancode - SDL_SCANCODE_A;
  }
  return std::nullopt;
}

std::optional<Keystroke> altDigitRowKey(SDL_Scancode key) {
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0) {
    return extendedKey(static_cast<std::uint8_t>(kAltDigitOneScan + (key - SDL_SCANCODE_1)));
  }
  if (key == SDL_SCANCODE_MINUS) return extendedKey(kAltMinusScan);
  if (key == SDL_SCANCODE_EQUALS) return extendedKey(kAltEqualsScan);
  return std::nullopt;
}

// The control characters of the PC's Ctrl with the keys beside the letters.
std::optional<Keystroke> ctrlPunctuationKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_2:
      return extendedKey(kCtrlTwoScan);
    case SDL_SCANCODE_LEFTBRACKET:  // Ctrl+[ is Esc
      return characterKey(kEscCharacter);
    case SDL_SCANCODE_BACKSLASH:
      return characterKey(28);
    case SDL_SCANCODE_RIGHTBRACKET:
      return characterKey(29);
    case SDL_SCANCODE_6:
      return characterKey(30);
    case SDL_SCANCODE_MINUS:
      return characterKey(31);
    case SDL_SCANCODE_PRINTSCREEN:
      return extendedKey(kCtrlPrintScreenScan);
    default:
      return std::nullopt;
  }
}

// A typing key with Ctrl or Alt: its text input is dropped and this is the keystroke.
std::optional<Keystroke> typingKeyWithCtrlOrAlt(const SDL_Keysym& key) {
  const Held held = heldOnTypingKey(key.mod);
  if (!held.ctrl && !held.alt) return std::nullopt;  // text input brings it
  if (auto letter = letterIndex(key)) {
    if (held.alt) return extendedKey(kLetterScanCodes[*letter]);
    return characterKey(static_cast<std::uint8_t>(*letter + 1));
  }
  if (key.scancode == SDL_SCANCODE_SPACE) return characterKey(kSpaceCharacter);
  return held.alt ? altDigitRowKey(key.scancode) : ctrlPunctuationKey(key.scancode);
}

template <typename Table, typename Field>
const typename Table::value_type* findKey(const Table& table, Field field, SDL_Scancode key) {
  auto it =
      std::find_if(table.begin(), table.end(), [&](const auto& k) { return k.*field == key; });
  return it == table.end() ? nullptr : &*it;
}

// ASCII's control characters: 0x00..0x1F and DEL.
bool isControlCharacter(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::optional<Keystroke> keystrokeOfKeyDown(const SDL_Keysym& key) {
  const Held held = heldOnKeyWithoutText(key.mod);
  if (auto editing = editingKey(key.scancode, held)) return *editing;
  if (const auto* f = findKey(kFunctionKeys, &FunctionKey::key, key.scancode)) {
    return functionKey(*f, held);
  }
  if (const auto* n = findKey(kNavigationKeys, &NavigationKey::keypadKey, key.scancode)) {
    return keypadNavigationKey(*n, key.mod);
  }
  if (const auto* n = findKey(kNavigationKeys, &NavigationKey::greyKey, key.scancode)) {
    return greyNavigationKey(*n, held);
  }
  return typingKeyWithCtrlOrAlt(key);
}

std::optional<bool> keyDownSupersedesText(const SDL_Keysym& key) {
  if (isModifierKey(key.scancode)) return std::nullopt;
  const Held held = heldOnTypingKey(key.mod);
  return held.ctrl || held.alt;
}

std::vector<Keystroke> keystrokesOfText(std::string_view utf8) {
  std::vector<Keystroke> keys;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t length =
        std::min(utf8Length(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    const auto byte = cp437Byte(utf8.substr(i, length));
    // Control characters are keys; they come from key-downs.
    if (byte && !isControlCharacter(*byte)) keys.push_back(characterKey(*byte));
    i += length;
  }
  return keys;
}

bool isFullScreenToggle(const SDL_KeyboardEvent& key) {
  return key.type == SDL_KEYDOWN && key.repeat == 0 && (key.keysym.mod & KMOD_ALT) != 0 &&
         isEnter(key.keysym.scancode);
}

std::vector<Keystroke> KeyTranslator::translate(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN) {
    if (auto supersedes = keyDownSupersedesText(event.key.keysym)) textSuperseded_ = *supersedes;
    if (auto key = keystrokeOfKeyDown(event.key.keysym)) return {*key};
    return {};
  }
  if (event.type == SDL_TEXTINPUT && !textSuperseded_) return keystrokesOfText(event.text.text);
  return {};
}

}  // namespace rimo
