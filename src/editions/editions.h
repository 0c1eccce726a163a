// The two programs' settings.
#pragma once

#include "game/flow.h"

namespace rimo {

extern const EditionSettings kVukerimoSettings;  // the 120-second game
extern const EditionSettings kRimoSettings;      // the 20-second game

}  // namespace rimo
