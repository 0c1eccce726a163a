// The two ways of the canonical run, a block at a time by masks and entry by
// entry, against a plain reading of the canonical form, line by line: on
// the fuzzer's bytes as they are, and on a long canonical file with the
// fuzzer's bytes written over a few of its places (where a broken entry
// meets every position within a block).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "game/score_file/internal/canonical_run.h"

namespace {

using rimo::fuzz::require;

constexpr std::size_t kNoEntry = std::string_view::npos;
// As canonicalRunLength: these last bytes are never part of a run.
constexpr std::size_t kMargin = 16;
constexpr std::size_t kBlockBytes = 64;

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// The end of the canonical entry at `at`: a name line that starts with no
// blank, tab, quote or line end and ends with no blank, and " digits " with
// 1 to 7 digits and no leading zero; kNoEntry when there is none.
std::size_t canonicalEntryEnd(std::string_view bytes, std::size_t at) {
  const std::size_t cr = bytes.find('\r', at);
  if (cr == kNoEntry || cr == at || cr + 1 >= bytes.size() || bytes[cr + 1] != '\n') {
    return kNoEntry;
  }
  const std::string_view name = bytes.substr(at, cr - at);
  if (name.find_first_of(",\n") != kNoEntry) return kNoEntry;
  if (name.front() == ' ' || name.front() == '\t' || name.front() == '"' || name.back() == ' ') {
    return kNoEntry;
  }
  std::size_t p = cr + 2;
  if (p >= bytes.size() || bytes[p] != ' ') return kNoEntry;
  const std::size_t digitsAt = ++p;
  while (p < bytes.size() && isDigit(bytes[p])) ++p;
  const std::size_t digits = p - digitsAt;
  if (digits == 0 || digits > 7 || (bytes[digitsAt] == '0' && digits > 1)) return kNoEntry;
  if (bytes.substr(p, 3) != " \r\n") return kNoEntry;
  return p + 3;
}

// The ends of the canonical entries at the start of `bytes`.
std::vector<std::size_t> canonicalEnds(std::string_view bytes) {
  std::vector<std::size_t> ends;
  std::size_t at = 0;
  for (std::size_t end; (end = canonicalEntryEnd(bytes, at)) != kNoEntry; at = end) {
    ends.push_back(end);
  }
  return ends;
}

// How many of `ends` lie at or before `limit`, and the last of them.
struct Before {
  std::size_t count = 0;
  std::size_t end = 0;
};
Before endsBefore(const std::vector<std::size_t>& ends, std::size_t limit) {
  Before before;
  for (const std::size_t end : ends) {
    if (end > limit) break;
    ++before.count;
    before.end = end;
  }
  return before;
}

void checkBoth(std::string_view bytes) {
  const std::vector<std::size_t> ends = canonicalEnds(bytes);
  const auto shown = [&] { return "bytes \"" + std::string(bytes.substr(0, 400)) + "\""; };
  const auto isRun = [&](std::size_t length, std::size_t count) {
    const Before before = endsBefore(ends, length);
    return before.end == length && before.count == count;
  };

  std::size_t blockCount = 0;
  const std::size_t blocks = rimo::canonicalBlocksLength(bytes, blockCount);
  require(isRun(blocks, blockCount), [&] {
    return shown() + ": the block way took " + std::to_string(blocks) + " bytes as " +
           std::to_string(blockCount) + " canonical entries";
  });
  // Where the block way runs, it runs to the block in which the first other
  // entry starts (or to the last whole block).
  const std::size_t usable = bytes.size() < kMargin + kBlockBytes
                                 ? 0
                                 : (bytes.size() - kMargin) / kBlockBytes * kBlockBytes;
  const std::size_t runEnd = ends.empty() ? 0 : ends.back();
  const std::size_t reach = std::min(usable, runEnd / kBlockBytes * kBlockBytes);
  const std::size_t atLeast = rimo::hasCanonicalBlocks() ? endsBefore(ends, reach).end : 0;
  require(blocks >= atLeast && blocks <= std::min(usable, runEnd), [&] {
    return shown() + ": the block way took " + std::to_string(blocks) + " bytes, not " +
           std::to_string(atLeast) + " to " + std::to_string(std::min(usable, runEnd));
  });

  std::size_t runCount = 0;
  const std::size_t run = rimo::canonicalRunLength(bytes, 0, runCount);
  std::size_t entryCount = 0;
  const std::size_t byEntries = rimo::canonicalRunLengthByEntries(bytes, 0, entryCount);
  require(isRun(run, runCount) && isRun(byEntries, entryCount) && run >= blocks, [&] {
    return shown() + ": the run " + std::to_string(run) + " bytes, " + std::to_string(runCount) +
           " entries; entry by entry " + std::to_string(byEntries) + " bytes, " +
           std::to_string(entryCount) + " entries";
  });
}

// A canonical file of `count` entries, names and scores from `seed`.
std::string canonicalFile(std::size_t count, std::uint32_t seed) {
  std::string bytes;
  std::uint32_t state = seed * 2654435761u + 1;
  const auto next = [&] {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t r = next();
    bytes += "P" + std::string(r % 14, static_cast<char>('a' + r % 26)) + std::to_string(r % 97);
    if (r % 5 == 0) bytes += " x\"\t9";
    bytes += "\r\n ";
    bytes += std::to_string(next() % (r % 3 == 0 ? 10 : 10'000'000));
    bytes += " \r\n";
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  checkBoth(input);
  if (size < 3) return 0;
  // Bytes 0 and 1 choose the file, then pairs of a place and a byte.
  std::string bytes = canonicalFile(20 + data[0] % 200, data[1]);
  for (std::size_t i = 2; i + 1 < size; i += 2) {
    bytes[(std::size_t{data[i]} * 131 + i * 7) % bytes.size()] = static_cast<char>(data[i + 1]);
  }
  checkBoth(bytes);
  return 0;
}
