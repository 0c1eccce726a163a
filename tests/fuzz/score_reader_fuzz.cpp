// The score file reader on arbitrary bytes: atEnd and readEntry, going on
// behind every failure as a rewrite does, must give what the rules give,
// wherever the reads split the bytes and however long a line is, and must
// always come to the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/stretch.h"
#include "support/score_file_model.h"

namespace {

// Buffer edges everywhere, at a few places, or nowhere.
constexpr std::size_t kReadSizes[] = {0, 1, 2, 3, 7, 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rimo::test;
  if (size == 0) return 0;
  // The first byte: how the reads split the bytes, and whether one of them
  // is stretched into a long run, and which.
  std::size_t readBytes = kReadSizes[(data[0] & 0x7) % std::size(kReadSizes)];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 0xF0) == 0xF0) {
    bytes = rimo::fuzz::stretched(bytes, data[0] & 0x0F);
    readBytes = 0;  // small reads would only make it slow
  }
  const auto expected = readByTheRules(bytes);
  const auto read = readByTheGame(bytes, readBytes);
  rimo::fuzz::require(read == expected, [&] {
    return "file " + escaped(bytes.substr(0, 300)) + " (" + std::to_string(bytes.size()) +
           " bytes) read " + std::to_string(readBytes) +
           " at a time\n  game:  " + describe(read).substr(0, 300) +
           "\n  rules: " + describe(expected).substr(0, 300);
  });
  return 0;
}
