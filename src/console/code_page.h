// Conversion between UTF-8 and the code page 437 bytes the game works in.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace rimo {

// The code page 437 bytes of a UTF-8 text; throws std::invalid_argument when
// a character has no code page 437 byte. For the game's own texts.
std::string cp437(std::string_view utf8);

// The UTF-8 form of code page 437 bytes, each byte as the character its
// glyph shows (0x00..0x1F too), for a shell that shows the game's texts.
std::string utf8Of(std::string_view cp437Text);

// The code page 437 byte of one character given in UTF-8, if it has one.
std::optional<unsigned char> cp437Byte(std::string_view utf8Character);

// The length in bytes of the UTF-8 character that a byte begins (1 for a
// byte that begins none), for walking a text character by character.
std::size_t utf8Length(unsigned char lead);

}  // namespace rimo
