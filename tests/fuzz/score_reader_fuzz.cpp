// The score file reader on arbitrary bytes: atEnd and readEntry, going on
// behind every failure as a rewrite does, must give what the rules give,
// wherever the reads split the bytes, and must always come to the end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.h"
#include "support/score_file_model.h"

namespace {

// Buffer edges everywhere, at a few places, or nowhere.
constexpr std::size_t kReadSizes[] = {0, 1, 2, 3, 7, 64};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rimo::test;
  if (size == 0) return 0;
  const std::size_t readBytes = kReadSizes[data[0] % std::size(kReadSizes)];
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto expected = readByTheRules(bytes);
  const auto read = readByTheGame(bytes, readBytes);
  rimo::fuzz::require(read == expected, [&] {
    return "file " + escaped(bytes) + " read " + std::to_string(readBytes) + " at a time\n  game:  " +
           describe(read) + "\n  rules: " + describe(expected);
  });
  return 0;
}
