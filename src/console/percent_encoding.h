// A list's address is one line of printable bytes (FileSystem::listAddress):
// each file system writes the bytes it may not keep as %XX, as in a URL.
#pragma once

#include <string>
#include <string_view>

namespace rimo {

// `text` with every byte for which `keep(byte)` is false written as "%XX",
// in upper-case hex (RFC 3986).
template <typename Keep>
std::string percentEncoded(std::string_view text, Keep keep) {
  constexpr std::string_view kHexDigits = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (keep(byte)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHexDigits[byte >> 4];
      encoded += kHexDigits[byte & 15U];
    }
  }
  return encoded;
}

}  // namespace rimo
