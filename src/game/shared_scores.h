// A score list shared by a class: the save into the shared folder, which
// keeps a result it cannot send in the player's own files and sends it with
// the next save that gets through; and what the list shows and says.
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "game/score_file/score_file.h"

namespace rimo {

// The player's own file of results not yet in the shared list, beside the
// own score file: "<score file>.pending", in the score file's format.
std::string pendingFileNameOf(const std::string& scoreFileName);

// Saves `entry`, and every pending one with it, into the shared file in one
// save; when that fails, into the own score file, and keeps it pending.
// Failures of the own files propagate as a local save's do.
void saveShared(const std::string& fileName, const ScoreEntry& entry, Console& console);

// Where the list reads, and the lines it adds under the window (code page
// 437), one per thing the player should know.
struct ListSource {
  FileSystem* files = nullptr;
  std::vector<std::string> notes;
};
ListSource listSourceOf(const std::string& fileName, Console& console);

}  // namespace rimo
