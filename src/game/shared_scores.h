// A score list shared by a class in a folder on a server: what the list
// reads, and what it says, when the folder cannot be read or a result waits
// to be sent (FileSystem::standInFiles).
#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "game/score_file/score_file.h"

namespace rimo {

// Where the list reads, and the lines it adds under the window (code page
// 437), one for each thing the player should know.
struct ListSource {
  FileSystem* files = nullptr;
  std::vector<std::string> notes;
};
ListSource listSourceOf(const std::string& fileName, Console& console);

}  // namespace rimo
