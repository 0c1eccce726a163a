#include "console/code_page.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "console/code_page_437.h"

namespace rimo {
namespace {

constexpr char32_t kFirstNonAscii = 0x80;

// The upper half of the code page, by character, for the way back.
constexpr std::array<std::pair<char32_t, unsigned char>, 128> upperHalfByCharacter() {
  std::array<std::pair<char32_t, unsigned char>, 128> pairs{};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const std::size_t byte = kFirstNonAscii + i;
    pairs[i] = {kCodePage437[byte], static_cast<unsigned char>(byte)};
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

constexpr auto kUpperHalf = upperHalfByCharacter();

// Decodes the UTF-8 character at `at`, advancing past it; nullopt for a
// malformed, overlong or surrogate sequence.
std::optional<char32_t> nextCharacter(std::string_view utf8, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(utf8[at++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  if (extra == 0 || lead > 0xF4 || at + extra > utf8.size()) return std::nullopt;
  char32_t value = lead & (0x3F >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto next = static_cast<unsigned char>(utf8[at++]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    value = value << 6 | (next & 0x3F);
  }
  constexpr std::array<char32_t, 4> kShortest = {0, 0x80, 0x800, 0x10000};
  if (value < kShortest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return value;
}

std::optional<unsigned char> byteOf(char32_t character) {
  if (character < kFirstNonAscii) return static_cast<unsigned char>(character);
  const auto* found = std::lower_bound(kUpperHalf.begin(), kUpperHalf.end(),
                                       std::pair<char32_t, unsigned char>{character, 0});
  if (found == kUpperHalf.end() || found->first != character) return std::nullopt;
  return found->second;
}

std::optional<std::string> converted(std::string_view utf8) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const std::optional<char32_t> character = nextCharacter(utf8, at);
    const std::optional<unsigned char> byte = character ? byteOf(*character) : std::nullopt;
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
  }
  return bytes;
}

}  // namespace

std::string cp437(std::string_view utf8) {
  std::optional<std::string> bytes = converted(utf8);
  if (!bytes) throw std::invalid_argument("text has no code page 437 form: " + std::string(utf8));
  return std::move(*bytes);
}

std::string utf8Of(std::string_view cp437Text) {
  std::string out;
  out.reserve(cp437Text.size());
  for (const char byte : cp437Text) {
    const char32_t c = kCodePage437[static_cast<unsigned char>(byte)];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::optional<unsigned char> cp437Byte(std::string_view utf8Character) {
  const std::optional<std::string> bytes = converted(utf8Character);
  if (!bytes || bytes->size() != 1) return std::nullopt;
  return static_cast<unsigned char>((*bytes)[0]);
}

}  // namespace rimo
