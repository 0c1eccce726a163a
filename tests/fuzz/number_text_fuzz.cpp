// numberText of every finite single, read back by the game's number reader
// as a score line: the text is the one the score file writes, it reads as
// the single nearest to it, a text read and written again stays the same
// text (but at two decade edges, which settle after one rewrite), and a
// value that the text holds exactly comes back exactly. Seven digits cannot
// tell every single apart (16777215 comes back as 16777220), so no more can
// be asked.
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/screen.h"
#include "fuzz/fuzz_check.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"
#include "support/score_file_model.h"

namespace {

float readScoreLine(const std::string& line) {
  rimo::test::MemoryDisk memory;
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
  const std::size_t significant = mantissa.size() -
                                  (mantissa.find('.') == std::string::npos ? 0 : 1) -
                                  (mantissa[0] == '-' ? 1 : 0);
  return significant <= 7;
}

// Among all finite singles, the only texts that a rewrite changes (checked
// over every bit pattern): the single nearest to each prints one digit
// lower, and that text then stays.
bool isDecadeEdge(const std::string& text) {
  return text == " 1E-38 " || text == " 1E+28 " || text == "-1E-38 " || text == "-1E+28 ";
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
  const std::string rewritten = rimo::numberText(read);
  require(rewritten == text || isDecadeEdge(text), [&] {
    return show(value) + ": \"" + text + "\" read as " + show(read) + ", written again as \"" +
           rewritten + "\"";
  });
  require(rimo::numberText(readScoreLine(rewritten)) == rewritten,
          [&] { return show(value) + ": \"" + rewritten + "\" changes again when rewritten"; });
  require(read == value || !heldExactlyBySevenDigits(value),
          [&] { return show(value) + ": \"" + text + "\" read back as " + show(read); });
  return 0;
}
