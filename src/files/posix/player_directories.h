// The player's own directories on a POSIX desktop, as the XDG base
// directories name them: where the own score files and the log are kept.
#pragma once

#include <string>
#include <string_view>

namespace rimo {

// $`variable` when it is an absolute path, else $HOME/`underHome`; empty
// where neither is ("XDG_DATA_HOME", ".local/share").
std::string xdgDirectory(const char* variable, std::string_view underHome);

// Makes every missing directory of the absolute `path`, private to the
// player (0700, as the XDG directories are); false when one cannot be made.
bool makeDirectories(const std::string& path);

}  // namespace rimo
