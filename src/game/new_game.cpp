// The step newGame: the game screen, the wait for the first arrow, the
// timed run and the result; its decisions are in timed_game.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/clock.h"
#include "console/code_page.h"
#include "game/flow.h"
#include "game/name_entry.h"
#include "game/timed_game.h"

namespace rimo {
namespace {

constexpr int kValueColour = kYellow;
constexpr int kResultColour = kLightRed;
constexpr float kToneLength = 1;
constexpr float kEndThreshold = 0.9f;

const std::string& soundStateText(bool soundOn) {
  static const std::string on = cp437("Äänet päällä");
  static const std::string off = cp437("Äänet poissa");
  return soundOn ? on : off;
}

void writeAt(Screen& screen, int row, int column, std::string_view text) {
  screen.placeCursor(row, column);
  screen.writeLine(text);
}

void writeNumberAt(Screen& screen, int row, int column, float value) {
  screen.placeCursor(row, column);
  screen.writeNumber(value);
}

// Rows 2 to 4, from column 5.
const std::array<std::string, 3>& headerRows() {
  static const std::array<std::string, 3> rows = {
      cp437(" Aikasi lähtee painettuasi ensimmäisen kerran jompaa kumpaa"),
      cp437(" nuolinäppäintä. Paina esciä päästäksesi ihailemaan parhaita tuloksia."),
      cp437(" Välilyönnistä saat äänet pois ja päälle."),
  };
  return rows;
}

void setUpScreen(const EditionSettings& settings, Screen& screen) {
  screen.clear();
  screen.setColour(settings.headerColour);
  for (int i = 0; i < 3; ++i) writeAt(screen, 2 + i, 5, headerRows()[static_cast<std::size_t>(i)]);
  writeAt(screen, 5, 1, " " + std::string(75, '-'));
  screen.setColour(kValueColour);
}

// The game screen for a shell: the headings and the sound state are what
// it says; the countdown and the score change too often to be spoken.
ScreenDescription gameScreen(bool soundOn) {
  ScreenDescription description(ScreenKind::game,
                                {{ShellKey::left, extendedKey(kScanLeft)},
                                 {ShellKey::right, extendedKey(kScanRight)},
                                 {ShellKey::sound, characterKey(kSpaceCharacter)},
                                 {ShellKey::esc, characterKey(kEscCharacter)}},
                                PictureTap::arrowHalves);
  description.sound = SoundSwitch{soundOn, soundStateText(soundOn)};
  for (const std::string& row : headerRows()) description.say(row);
  description.say(soundStateText(soundOn));
  return description;
}

// The speaker learns with every change whether points may sound, so that
// the first tone is not kept waiting for the sound device.
void showSoundState(Console& console, bool soundOn) {
  console.screen.setColour(kValueColour);
  writeAt(console.screen, 8, 60, soundStateText(soundOn));
  console.screen.describe(gameScreen(soundOn));
  console.speaker.expectTones(soundOn);
}

void writeLabels(Screen& screen) {
  static const std::string timeLabel = cp437("Aikaa jäljellä:");
  writeAt(screen, 8, 4, timeLabel);
  writeAt(screen, 10, 4, "Tuloksesi:");
}

// Waits for the first arrow; nullopt when Esc leaves the game screen.
std::optional<Arrow> awaitFirstArrow(CarriedState& state, Console& console) {
  Screen& screen = console.screen;
  for (;;) {
    writeLabels(screen);
    showSoundState(console, state.soundOn);
    switch (waitingKeyEffect(waitForKey(console.keyboard))) {
      case WaitingKeyEffect::leave:
        return std::nullopt;
      case WaitingKeyEffect::toggleSound:
        state.soundOn = !state.soundOn;
        showSoundState(console, state.soundOn);
        break;
      case WaitingKeyEffect::startLeft:
        return Arrow::left;
      case WaitingKeyEffect::startRight:
        return Arrow::right;
      case WaitingKeyEffect::none:
        break;
    }
  }
}

// The first hundredth after `hundredth` at which the remaining time reads
// other than `remaining` (the end of the game is such a change). Until then
// only a key changes the screen, so the loop may rest that long: on the
// page every wake-up is a task and an unwound stack, and a hundred of them
// a second were most of a running game's cost.
std::int64_t nextChangeOfRemaining(float timeLimit, float startTime, std::int64_t hundredth,
                                   float remaining) {
  // The reading moves in whole seconds; the bound only guards the search.
  constexpr std::int64_t kLongestSearch = 200;
  std::int64_t next = hundredth + 1;
  while (next < hundredth + kLongestSearch &&
         remainingSeconds(timeLimit, startTime, Clock::secondsOfSteadyHundredth(next)) == remaining)
    ++next;
  return next;
}

// The running loop; false when Esc ended the game.
bool runUntilTimeUp(const EditionSettings& settings, CarriedState& state, Console& console,
                    Arrow lastArrow) {
  Screen& screen = console.screen;
  // The length runs on the monotonic clock, from the time of day at the press.
  const float startTime = console.clock.startSteadyReadings();
  state.lastScore = 1;  // the first press sounds no tone
  for (;;) {
    const std::int64_t hundredth = console.clock.steadyHundredths();
    const float remaining =
        remainingSeconds(settings.timeLimit, startTime, Clock::secondsOfSteadyHundredth(hundredth));
    writeNumberAt(screen, 8, 20, remaining);
    writeNumberAt(screen, 10, 20, state.lastScore);
    const KeyValue key = console.keyboard.pollKey(console.clock.nsUntilSteadyHundredth(
        nextChangeOfRemaining(settings.timeLimit, startTime, hundredth, remaining)));
    switch (runningKeyEffect(key, lastArrow)) {
      case RunningKeyEffect::toggleSound:
        state.soundOn = !state.soundOn;
        showSoundState(console, state.soundOn);
        break;
      case RunningKeyEffect::score: {
        const int pitch = pitchFor(state.lastScore, settings.pitchExponent);
        state.lastScore += 1;
        // Shown before the tone's request, which waits while the last tone
        // sounds (a press within 56 ms of the one before): the point is on
        // screen at once, as with sound off, not after that wait.
        writeNumberAt(screen, 10, 20, state.lastScore);
        if (state.soundOn) console.speaker.playTone(pitch, kToneLength);
        lastArrow = lastArrow == Arrow::left ? Arrow::right : Arrow::left;
        break;
      }
      case RunningKeyEffect::leave:
        return false;
      case RunningKeyEffect::none:
        break;
    }
    const float later = console.clock.steadySecondsSinceMidnight();
    if (!(remainingSeconds(settings.timeLimit, startTime, later) > kEndThreshold)) return true;
  }
}

void showTimeUp(const CarriedState& state, Screen& screen) {
  writeAt(screen, 8, 20, " 0   ");
  writeNumberAt(screen, 10, 20, state.lastScore);
  screen.setColour(kResultColour);
  screen.placeCursor(12, 15);
  screen.writeText(kTimeUpText);
  screen.setColour(kValueColour);
  screen.writeNumber(state.lastScore);
  screen.setColour(kResultColour);
  writeAt(screen, 14, 15, kNamePrompt);
}

}  // namespace

FlowStep newGame(const EditionSettings& settings, CarriedState& state, Console& console) {
  setUpScreen(settings, console.screen);
  const std::optional<Arrow> firstArrow = awaitFirstArrow(state, console);
  const bool timeUp = firstArrow && runUntilTimeUp(settings, state, console, *firstArrow);
  console.speaker.expectTones(false);
  if (!timeUp) return FlowStep::scoreList;
  showTimeUp(state, console.screen);
  return FlowStep::nameEntry;
}

}  // namespace rimo
