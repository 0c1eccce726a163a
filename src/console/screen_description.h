// What a shell around the picture (the page: its touch keys, its sound
// switch, its screen reader's line, its name field) needs to know of the
// screen shown. The game describes each screen from its own state as it
// draws it, so that nothing reads the picture back to learn it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/keystroke.h"

namespace rimo {

// `saving`: a save shows that it waits for another, and takes no key.
enum class ScreenKind { none, intro, game, nameEntry, saving, scoreList, failure };

// The part a key plays on a screen; a shell shows a control for each.
enum class ShellKey { enter, esc, up, down, left, right, sound, erase };

struct OfferedKey {
  ShellKey role;
  Keystroke keystroke;

  friend bool operator==(const OfferedKey&, const OfferedKey&) = default;
};

// What a tap on the picture gives: the key offered as `enter`, the `left`
// or `right` key by the half tapped, or the name field.
enum class PictureTap { nothing, enter, arrowHalves, nameField };

struct SoundSwitch {
  bool on = false;
  std::string text;  // code page 437, as the screen shows it

  friend bool operator==(const SoundSwitch&, const SoundSwitch&) = default;
};

struct ScreenDescription {
  ScreenDescription() = default;
  ScreenDescription(ScreenKind screen, std::vector<OfferedKey> offered, PictureTap onTap)
      : kind(screen), keys(std::move(offered)), tap(onTap) {}

  ScreenKind kind = ScreenKind::none;
  // What a sighted player reads now, code page 437, a line each; what
  // changes every second (a countdown, a score) is left out.
  std::vector<std::string> spoken;
  std::vector<OfferedKey> keys;
  PictureTap tap = PictureTap::nothing;
  std::optional<SoundSwitch> sound;
  // The name being typed, code page 437.
  std::optional<std::string> name;

  // Adds a line as spoken, without its outer blanks; a blank line adds none.
  void say(std::string_view line);
  // The keystroke offered in `role`, if any.
  std::optional<Keystroke> keyFor(ShellKey role) const;

  friend bool operator==(const ScreenDescription&, const ScreenDescription&) = default;
};

}  // namespace rimo
