// numberText of every finite single, read back by the game's number reader
// as a score line: the text is the one the score file writes, it reads as
// the single nearest to it, a text read and written again stays the same
// text, and a value that the text holds exactly comes back exactly. Seven
// digits cannot tell every single apart, so no more can be asked.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "fuzz/fuzz_check.h"
#include "game/score_file.h"
#include "support/faulty_file_system.h"
#include "support/score_file_model.h"

namespace {

float readScoreLine(const std::string& line) {
  rimo::test::MemoryFileSystem memory;
  memory.putFile("in", line + "\r\n");
  const auto handle = memory.openForReading("in");
  rimo::InputFile input(*handle, "in");
  return rimo::readNumberItem(input);
}

// At most 7 significant digits in the exact decimal value.
bool heldExactlyBySevenDigits(float value) {
  char digits[256];
  // A double holds every single exactly, and glibc prints it exactly.
  std::snprintf(digits, sizeof digits, "%.150e", static_cast<double>(value));
  std::string mantissa(digits, std::strchr(digits, 'e'));
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  const std::size_t significant = mantissa.size() - (mantissa.find('.') == std::string::npos ? 0 : 1) -
                                  (mantissa[0] == '-' ? 1 : 0);
  return significant <= 7;
}

std::string show(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g (bits %08x)", static_cast<double>(value),
                std::bit_cast<std::uint32_t>(value));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using rimo::fuzz::require;
  if (size != sizeof(float)) return 0;
  std::uint32_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const auto value = std::bit_cast<float>(bits);
  if (!std::isfinite(value)) return 0;

  const std::string text = rimo::numberText(value);
  require(rimo::scoreText(value) == text, [&] {
    return show(value) + ": the score file writes \"" + rimo::scoreText(value) +
           "\", the screen \"" + text + "\"";
  });
  const float read = readScoreLine(text);
  const auto nearest = rimo::test::numberByTheRules(text.substr(text[0] == ' ' ? 1 : 0));
  require(nearest && read == *nearest, [&] {
    return show(value) + ": \"" + text + "\" read as " + show(read) + ", nearest " +
           (nearest ? show(*nearest) : "overflow");
  });
  require(rimo::numberText(read) == text, [&] {
    return show(value) + ": \"" + text + "\" read as " + show(read) + ", written again as \"" +
           rimo::numberText(read) + "\"";
  });
  require(read == value || !heldExactlyBySevenDigits(value), [&] {
    return show(value) + ": \"" + text + "\" read back as " + show(read);
  });
  return 0;
}
