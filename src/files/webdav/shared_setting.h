// Where the desktop finds the shared score folder's URL: the environment's
// RIMO_SHARED_SCORES, else "shared-scores = URL" in
// $XDG_CONFIG_HOME/rimo/rimo.conf (~/.config when unset), else in
// /etc/rimo/rimo.conf, so that a lab's administrator sets it once.
#pragma once

#include <optional>
#include <string>

namespace rimo {

// nullopt when no setting names a folder: the scores stay local.
std::optional<std::string> sharedScoresUrl();

}  // namespace rimo
