// The step saveScore: the player's result goes into the score file, with
// the results that earlier saves could not store.
#include <cstdint>
#include <optional>
#include <string>

#include "game/flow.h"
#include "game/score_file/score_file.h"

namespace rimo {
namespace {

// Under the name field, which the score list clears: a save kept waiting
// shows that it waits, and nothing shows for one that does not wait.
constexpr int kWaitingRow = 16;
constexpr int kWaitingColumn = 15;
constexpr int kWaitingColour = 7;
constexpr std::string_view kWaitingText = "Odota hetki: toinen tallennus on kesken.";

void showWaiting(Screen& screen) {
  screen.setColour(kWaitingColour);
  screen.placeCursor(kWaitingRow, kWaitingColumn);
  screen.writeText(kWaitingText);
  ScreenDescription description(ScreenKind::saving, {}, PictureTap::nothing);
  description.say(kWaitingText);
  screen.describe(description);
}

// True when the entry is kept for the next save.
bool keepForLater(std::optional<PendingEntries>& pending, const ScoreEntry& entry) {
  if (!pending) return false;
  try {
    pending->keep(entry);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

}  // namespace

FlowStep saveScore(const EditionSettings& settings, CarriedState& state, Console& console) {
  const std::string fileName(settings.scoreFileName);
  const ScoreEntry entry{state.lastName, state.lastScore};
  std::optional<PendingEntries> pending;
  if (FileSystem* own = console.files.playersOwnFiles()) {
    pending.emplace(*own, fileName, console.files.listAddress(fileName));
  }
  bool closing = false;
  bool givenUp = false;
  // The bound is the console's steady time, whatever each try of the lock
  // took (a slow server's answer counts in full); a slice behind the file
  // system's own bound, which ends the wait first and says so.
  const std::uint64_t waitEndsNs =
      console.clock.steadyNs() +
      static_cast<std::uint64_t>(kSaveLockTimeoutMs + kSaveLockSliceMs) * 1'000'000;
  SaveOptions options;
  options.pending = pending ? &*pending : nullptr;
  options.stillWaiting = [&](bool first) {
    if (first) showWaiting(console.screen);
    closing = console.keyboard.closeRequested();
    // Esc gives the wait up: the result is kept, as for a save that failed.
    givenUp = givenUp || console.keyboard.takeWaiting(kEscKey);
    return !closing && !givenUp && console.clock.steadyNs() < waitEndsNs;
  };
  try {
    insertScore(console.files, fileName, entry, options);
  } catch (const Failure& failure) {
    // Deliberate change: a failed save keeps the result on the player's
    // side, and the next save that succeeds stores it.
    const bool kept = keepForLater(pending, entry);
    FileSystem* standIn = console.files.standInFiles();
    if (kept && standIn != nullptr) {
      // A shared folder out of reach: the result goes into the player's own
      // list as without one, the list says it waits, and the game goes on.
      try {
        insertScore(*standIn, fileName, entry);
      } catch (const Failure& local) {
        throw Failure(local.number(), "saveScore (" + local.where() + ")", local.what());
      }
      if (closing) throw ProgramClosed{};
      return FlowStep::scoreList;
    }
    if (closing && kept) throw ProgramClosed{};
    if (givenUp && kept) return FlowStep::scoreList;
    throw Failure(failure.number(),
                  "saveScore (" + failure.where() + (kept ? "; kept for the next save)" : ")"),
                  failure.what());
  }
  return FlowStep::scoreList;
}

}  // namespace rimo
