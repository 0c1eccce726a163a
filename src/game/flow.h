// The spine of the program: the edition settings, the state carried from
// step to step, and the chain of steps a run goes through.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "console/console.h"

namespace rimo {

// Fixed per program. Texts are UTF-8 here and turned into code page 437
// bytes where they are drawn.
struct EditionSettings {
  std::string_view titleLine;
  int titleColour;
  int introColour;
  int headerColour;
  std::array<std::string_view, 2> timeLines;
  float timeLimit;
  float pitchExponent;
  std::string_view scoreFileName;
  std::string_view windowTitle;
  std::string_view shortName;  // under an installed page's icon
};

inline constexpr std::size_t kMaxNameBytes = 16;

// Lives for the whole run and is never reset.
struct CarriedState {
  bool soundOn = false;
  std::string lastName;  // code page 437, 0 to 16 bytes
  float lastScore = 0;
};

enum class FlowStep { intro, newGame, nameEntry, saveScore, scoreList, end };

// How a run ended: at the step `end` or by the window's closing, or by a
// failure that no step handled, after it was shown.
enum class RunEnd { ended, failed };

// Runs start-up and the steps from `intro` until `end`. A failure that no
// step handles ends the run in an orderly way on the screen.
RunEnd runFlow(const EditionSettings& settings, CarriedState& state, Console& console);

// One step each; every step yields the next.
FlowStep intro(const EditionSettings& settings, CarriedState& state, Console& console);
FlowStep newGame(const EditionSettings& settings, CarriedState& state, Console& console);
FlowStep nameEntry(const EditionSettings& settings, CarriedState& state, Console& console);
FlowStep saveScore(const EditionSettings& settings, CarriedState& state, Console& console);
FlowStep scoreList(const EditionSettings& settings, CarriedState& state, Console& console);

// The first key to arrive: what a loop around pollKey gives, but sleeping
// until a keystroke comes instead of polling.
KeyValue waitForKey(Keyboard& keyboard);

}  // namespace rimo
