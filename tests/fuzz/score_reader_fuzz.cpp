// The score file reader on arbitrary bytes, every way the game reads it:
// atEnd with readEntry (the count), readBoundedEntry and writeBoundedEntry (the
// list and the rewrite), skipEntry and skipSimpleEntries (scrolling), in an
// order the fuzzer chooses, going on behind every failure. Each must give
// what the rules give, wherever the reads split the bytes and however long
// a line is, and the reading must always come to the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "fuzz/fuzz_check.h"
#include "fuzz/stretch.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"
#include "support/score_file_model.h"

namespace {

using rimo::fuzz::require;
using rimo::test::ReadOutcome;

// Buffer edges everywhere, at a few places, or nowhere.
constexpr std::size_t kReadSizes[] = {0, 1, 2, 3, 7, 64};

enum class Way { entry, bounded, skip, skipSimple };

class Ways {
 public:
  explicit Ways(std::uint8_t seed) : state_(seed * 2654435761u + 1) {}
  Way next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<Way>((state_ >> 16) % 4);
  }

 private:
  std::uint32_t state_;
};

std::string shown(const std::string& bytes) {
  constexpr std::size_t kShownBytes = 300;
  if (bytes.size() <= kShownBytes) return rimo::test::escaped(bytes);
  return rimo::test::escaped(bytes.substr(0, kShownBytes)) + "...(" + std::to_string(bytes.size()) +
         " bytes)";
}

// Where writeBoundedEntry writes: bytes kept as they come.
class WrittenBytes final : public rimo::FileHandle {
 public:
  std::size_t read(std::span<std::byte>) override { return 0; }
  std::size_t readAt(std::uint64_t, std::span<std::byte>) override { return 0; }
  void write(std::span<const std::byte> bytes) override {
    bytes_.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void sync() override {}
  void close() override {}
  // The bytes written since the last call.
  std::string taken() { return std::exchange(bytes_, {}); }

 private:
  std::string bytes_;
};

// One output for every writeBoundedEntry of an input: a buffer per entry
// would cost more than the reading.
class BoundedWriter {
 public:
  BoundedWriter() : output_(file_) {}
  // The bytes of the entry, written again.
  std::string write(rimo::InputFile& source, const rimo::BoundedEntry& entry) {
    rimo::writeBoundedEntry(output_, source, entry);
    output_.flush();
    return file_.taken();
  }

 private:
  WrittenBytes file_;
  rimo::OutputFile output_;
};

// The bounded name is the name, or for a longer one its beginning; written
// again it gives the bytes of the entry.
template <typename Where>
void checkBounded(const rimo::BoundedEntry& bounded, const rimo::ScoreEntry& expected,
                  rimo::InputFile& input, BoundedWriter& writer, Where where) {
  const std::string written = writer.write(input, bounded);
  const std::string expectedBytes = rimo::test::fileBytesOf({expected});
  const bool longer = expected.name.size() > rimo::kBoundedNameBytes;
  require(bounded.name.whole != longer &&
              bounded.name.text == expected.name.substr(0, rimo::kBoundedNameBytes) &&
              bounded.score == expected.score && written == expectedBytes,
          [&] {
            return where() + ": bounded \"" + shown(bounded.name.text) + "\", whole " +
                   std::to_string(bounded.name.whole) + ", written again as \"" + shown(written) +
                   "\", not \"" + shown(expectedBytes) + "\"";
          });
}

void readEveryWay(const std::string& bytes, std::size_t readBytes, std::uint8_t seed) {
  const auto expected = rimo::test::readByTheRules(bytes);
  rimo::test::MemoryDisk memory;
  memory.putFile("in", bytes);
  rimo::test::FaultyFileSystem files(memory);
  files.limitReads(readBytes);
  const auto handle = files.openForReading("in");
  rimo::InputFile input(*handle, "in");
  const auto file = [&] {
    return "file \"" + shown(bytes) + "\" read " + std::to_string(readBytes) + " at a time, ways " +
           std::to_string(seed) + ", rules " + rimo::test::describe(expected).substr(0, 300);
  };
  Ways ways(seed);
  rimo::ScoreEntry entry;
  rimo::BoundedEntry bounded;
  BoundedWriter writer;
  std::size_t next = 0;
  while (!rimo::atEnd(input)) {
    const auto where = [&] { return file() + "\n  outcome " + std::to_string(next + 1); };
    require(next < expected.size(), [&] { return where() + ": more than the rules give"; });
    const Way way = ways.next();
    if (way == Way::skipSimple) {
      const std::size_t skipped = rimo::skipSimpleEntries(input);
      for (std::size_t i = 0; i < skipped; ++i) {
        require(next + i < expected.size() && expected[next + i].entry,
                [&] { return where() + ": skipped an entry the rules do not give"; });
      }
      next += skipped;
      continue;
    }
    ReadOutcome outcome;
    try {
      if (way == Way::entry) {
        rimo::readEntryInto(input, entry);
        outcome.entry = entry;
      } else if (way == Way::bounded) {
        rimo::readBoundedEntry(input, bounded);
        if (expected[next].entry)
          checkBounded(bounded, *expected[next].entry, input, writer, where);
        outcome.entry = expected[next].entry;
      } else {
        rimo::skipEntry(input);
        outcome.entry = expected[next].entry;  // nothing to see but that it did not fail
      }
    } catch (const rimo::ReadFailure& failure) {
      outcome.failure = failure.cause();
      outcome.entry.reset();
    }
    require(outcome == expected[next], [&] {
      return where() + " (way " + std::to_string(static_cast<int>(way)) +
             "): " + rimo::test::describe({outcome}).substr(0, 300) + "not " +
             rimo::test::describe({expected[next]}).substr(0, 300);
    });
    ++next;
  }
  require(next == expected.size(),
          [&] { return file() + ": ended after " + std::to_string(next); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte: how the reads split the bytes, and whether one of them
  // is stretched into a long run, and which; the second: the ways of reading.
  std::size_t readBytes = kReadSizes[(data[0] & 0x7) % std::size(kReadSizes)];
  std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  if ((data[0] & 0xF0) == 0xF0) {
    bytes = rimo::fuzz::stretched(bytes, data[0] & 0x0F);
    readBytes = 0;  // small reads would only make it slow
  }
  readEveryWay(bytes, readBytes, data[1]);
  return 0;
}
