// Conversion between UTF-8 and the code page 437 bytes the game works in.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rimo {

// The code page 437 bytes of a UTF-8 text; throws std::invalid_argument when
// a character has no code page 437 byte. For the game's own texts.
std::string cp437(std::string_view utf8);

// The code page 437 byte of one character given in UTF-8, if it has one.
std::optional<unsigned char> cp437Byte(std::string_view utf8Character);

}  // namespace rimo
