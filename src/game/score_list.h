// The score list's decisions apart from drawing, kept pure so they can be
// checked as tables of cases.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"

namespace rimo {

inline constexpr int kListWindowRows = 15;

enum class ListKeyOutcome { ignore, scrollUp, scrollDown, newGame, leave };

// What a key does to a window showing ranks from firstRank on, of
// entryCount entries.
ListKeyOutcome listKeyOutcome(KeyValue key, float firstRank, float entryCount);

// The column of the ". " behind a rank: over the blank after its digits,
// or over the fifth digit of a longer rank.
int separatorColumn(float rank);

// Clears the window and draws ranks firstRank to firstRank + 14 from the
// score file in `files`, as a scroll step does; stops quietly where reading
// fails. Each entry of `highlighted` colours the first row from the top
// that equals it and that no other has taken: for the step, the one entry
// of the last name and score. Gives the rows drawn as a shell says them.
std::vector<std::string> drawListWindow(Console& console, FileSystem& files,
                                        const std::string& fileName,
                                        std::span<const ScoreEntry> highlighted, float firstRank);
inline std::vector<std::string> drawListWindow(Console& console, const std::string& fileName,
                                               const CarriedState& state, float firstRank) {
  const ScoreEntry last{state.lastName, state.lastScore};
  return drawListWindow(console, console.files, fileName, {&last, 1}, firstRank);
}

// The list screen as the step shows it on entry, in two parts, so that a
// shell can show a list without the step's key wait (the class's board):
// the cleared screen with the headings and the frame; then the lines under
// the frame (code page 437), the count and, when it completed, the window
// from firstRank on, the screen described for a shell.
struct ListCount {
  float entries = 0;
  bool complete = false;  // false when the count stopped at a failure
};
void drawListHeadings(Screen& screen);
ListCount drawListContents(Console& console, FileSystem& files, const std::string& fileName,
                           const std::vector<std::string>& notes,
                           std::span<const ScoreEntry> highlighted, float firstRank);

// As much of the name as fits between the separator and the score column.
std::string_view shownName(std::string_view name, int separatorColumn);

}  // namespace rimo
