// The class's board: the shared folder's score list on a projector, drawn
// as the game's own list screen, followed while the class plays. It looks
// at the folder every few seconds (one conditional request while nothing
// changes), highlights the results that arrived last, pages through a long list
// by itself, and never writes to the folder.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "console/console.h"
#include "files/webdav/folder_watch.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"
#include "game/score_list.h"

namespace rimo {

// The clock's hundredths, as Clock::steadyHundredths counts them.
inline constexpr std::int64_t kBoardLookHundredths = 200;      // a look at the folder
inline constexpr std::int64_t kArrivalHeldHundredths = 2'000;  // its page stays in view
inline constexpr std::int64_t kHandsOffHundredths = 3'000;     // a key holds the paging

struct RankedEntry {
  ScoreEntry entry;
  float rank = 0;
};

// The entries of `now` that `before` did not hold, compared by name and
// score, one for each copy more than before; best first, with their ranks.
std::vector<RankedEntry> arrivalsOf(std::span<const ScoreEntry> before,
                                    std::span<const ScoreEntry> now);

// The last first rank a window of the list can have.
float lastFirstRank(float entryCount);
// The first rank of the page after the one from firstRank: the next
// fifteen, the list's last window at its end, then the top again.
float nextPageRank(float firstRank, float entryCount);
// How long a page stays: a short list slowly, a long one through in about
// 45 s, never under 3.5 s a page; 0 for a list of one window.
std::int64_t pageHundredths(float entryCount);
// The first rank of a window that shows `rank`, moving as little as it can.
float rankInView(float rank, float firstRank, float entryCount);
// The window's first rank after a key: one row for the arrows as in the
// game, a window for Page Up and Page Down, the ends for Home and End;
// nullopt for a key that means nothing on the board.
std::optional<float> boardKeyRank(KeyValue key, float firstRank, float entryCount);

// What the board's page says beside the picture, in English.
struct BoardStatus {
  bool readable = true;
  // When the list shown was read, in hundredths since midnight.
  std::optional<std::int64_t> readAtHundredths;
  float entries = 0;
};

// The board's screen for a list: the list screen of the game over `list`,
// the title line above it and `notes` under the frame.
ListCount drawBoardScreen(const EditionSettings& settings, Console& console, FileSystem& list,
                          const std::vector<std::string>& notes,
                          std::span<const ScoreEntry> highlighted, float firstRank);

// Follows `watch` until the platform asks to quit; `told` hears every
// change of the status.
void runBoard(const EditionSettings& settings, Console& console, FolderWatch& watch,
              const std::function<void(const BoardStatus&)>& told = {});

}  // namespace rimo
