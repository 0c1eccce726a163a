// The score list's decisions apart from drawing, kept pure so they can be
// checked as tables of cases.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "game/flow.h"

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
// fails. Gives the rows drawn as a shell says them.
std::vector<std::string> drawListWindow(Console& console, FileSystem& files,
                                        const std::string& fileName, const CarriedState& state,
                                        float firstRank);
inline std::vector<std::string> drawListWindow(Console& console, const std::string& fileName,
                                               const CarriedState& state, float firstRank) {
  return drawListWindow(console, console.files, fileName, state, firstRank);
}

// As much of the name as fits between the separator and the score column.
std::string_view shownName(std::string_view name, int separatorColumn);

}  // namespace rimo
