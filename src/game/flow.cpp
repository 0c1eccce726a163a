#include "game/flow.h"

#include "console/code_page.h"

namespace rimo {
namespace {

FlowStep runStep(FlowStep step, const EditionSettings& settings, CarriedState& state,
                 Console& console) {
  switch (step) {
    case FlowStep::intro:
      return intro(settings, state, console);
    case FlowStep::newGame:
      return newGame(settings, state, console);
    case FlowStep::nameEntry:
      return nameEntry(settings, state, console);
    case FlowStep::saveScore:
      return saveScore(settings, state, console);
    case FlowStep::scoreList:
      return scoreList(settings, state, console);
    case FlowStep::end:
      break;
  }
  return FlowStep::end;
}

// The orderly end of a failure that no step handles: the message where the
// text cursor stands, then one key before the program ends.
void reportFailure(const Failure& failure, Console& console) {
  Screen& screen = console.screen;
  const std::string message = std::string(failure.what()) + " in " + failure.where();
  const std::string_view prompt = "Hit any key to return to system";
  screen.writeLine("");
  screen.writeLine(message);
  screen.writeLine("");
  screen.writeText(prompt);
  // Any key ends the program; a shell offers Enter.
  ScreenDescription description(
      ScreenKind::failure, {{ShellKey::enter, characterKey(kEnterCharacter)}}, PictureTap::enter);
  description.say(message);
  description.say(prompt);
  screen.describe(description);
  console.keyboard.discardWaiting();
  waitForKey(console.keyboard);
  screen.writeLine("");
}

}  // namespace

RunEnd runFlow(const EditionSettings& settings, CarriedState& state, Console& console) {
  // Without a screen a failure cannot be shown there: it goes to the caller.
  console.screen.clear();
  console.screen.enterGraphicsMode();
  RunEnd end = RunEnd::ended;
  try {
    // A plain loop: no step nests in another, so the stack stays flat.
    for (FlowStep step = FlowStep::intro; step != FlowStep::end;)
      step = runStep(step, settings, state, console);
  } catch (const Failure& failure) {
    // Told to the caller too, so that a failure is not taken for success.
    end = RunEnd::failed;
    try {
      reportFailure(failure, console);
    } catch (const ProgramClosed&) {
    }
  } catch (const ProgramClosed&) {
  }
  console.speaker.silence();
  return end;
}

KeyValue waitForKey(Keyboard& keyboard) {
  // A loop around pollKey on the PC; here it sleeps until a key arrives, so a
  // waiting screen costs no processor time.
  return keyboard.awaitKey();
}

}  // namespace rimo
