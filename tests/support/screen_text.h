// The text a frame shows, read back cell by cell from its glyphs: for the
// tests that read a captured picture (the game never reads its screen back).
#pragma once

#include "console/frame.h"

namespace rimo {

// The code page 437 byte whose glyph a text cell (1-based row and column)
// shows in any colour on black: 32 for a blank cell, -1 for a cell that holds
// no glyph (the score list's frame, say). The lowest byte of equal glyphs.
int glyphInCell(const Frame& frame, int row, int column);

}  // namespace rimo
