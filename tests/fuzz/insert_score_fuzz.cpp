// insertScore on arbitrary old score files, with and without a failing
// call or a crash: a save stores every complete entry the reading rules
// give, in their order, with the new one where the rules put it, reads back
// as those entries, and is on the disk; a failed save leaves the old file
// and no temporary file; a crash leaves the old file or the new one; a
// "tmp.dat" that was there is never touched.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/stretch.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"
#include "support/score_file_model.h"

namespace {

using rimo::FailureNumber;
using rimo::ScoreEntry;
using rimo::fuzz::require;
using rimo::test::escaped;
using rimo::test::MemoryDisk;

const std::string kScoreFile = "rimo.dat";
// The name the old save wrote through; a file of that name is not the save's.
const std::string kStale = "tmp.dat";
constexpr std::size_t kReadSizes[] = {0, 1, 3, 64};
constexpr FailureNumber kInjected[] = {FailureNumber::diskFull, FailureNumber::deviceIoError,
                                       FailureNumber::permissionDenied};

// The first bytes choose how the save runs; the rest is the old file.
struct SaveRun {
  ScoreEntry entry;
  std::size_t readBytes = 0;
  int failingCall = 0;  // 0: none
  int crashingCall = 0;
  FailureNumber number = FailureNumber::diskFull;
  bool staleTemp = false;
  std::optional<std::string> before;
};

std::optional<SaveRun> decode(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kHeader = 4;
  if (size < kHeader) return std::nullopt;
  SaveRun run;
  run.entry = {"NEW", static_cast<float>(data[0])};
  run.readBytes = kReadSizes[data[1] % std::size(kReadSizes)];
  if (data[2] & 0x80) {
    run.crashingCall = data[2] & 0x7F;
  } else {
    run.failingCall = data[2];
  }
  run.number = kInjected[data[3] % std::size(kInjected)];
  run.staleTemp = data[3] & 0x10;
  if (!(data[3] & 0x20)) {
    run.before.emplace(reinterpret_cast<const char*>(data) + kHeader, size - kHeader);
    // A long line, far from the small inputs the fuzzer makes by itself.
    if ((data[3] & 0xC0) == 0xC0 && (data[1] & 0x3) == 0x3) {
      run.before = rimo::fuzz::stretched(*run.before, data[1] >> 2);
      run.readBytes = 0;  // small reads would only make it slow
    }
  }
  return run;
}

// Only the score file is left, with the "tmp.dat" that was there as it was.
bool onlyTheFilesThatWereThere(const SaveRun& run, const MemoryDisk& memory) {
  std::vector<std::string> names = memory.names();
  if (run.staleTemp) {
    if (memory.file(kStale) != "stale") return false;
    std::erase(names, kStale);
  }
  return names.empty() || names == std::vector<std::string>{kScoreFile};
}

std::string expectedAfter(const SaveRun& run) {
  if (!run.before) return rimo::test::fileBytesOf({run.entry});
  return rimo::test::fileBytesOf(rimo::test::entriesAfterSave(*run.before, run.entry));
}

// The bytes, or the beginning of a long run of them, readable.
std::string shown(const std::string& bytes) {
  constexpr std::size_t kShownBytes = 300;
  if (bytes.size() <= kShownBytes) return escaped(bytes);
  return escaped(bytes.substr(0, kShownBytes)) + "...(" + std::to_string(bytes.size()) + " bytes)";
}

std::string describeRun(const SaveRun& run) {
  if (!run.before) return "no old file, score " + std::to_string(run.entry.score);
  return "old file \"" + shown(*run.before) + "\", score " + std::to_string(run.entry.score);
}

void checkSaved(const SaveRun& run, const MemoryDisk& memory) {
  const std::string expected = expectedAfter(run);
  const std::optional<std::string> after = memory.file(kScoreFile);
  require(after == expected, [&] {
    return describeRun(run) + "\n  saved:    \"" + shown(after.value_or("(none)")) +
           "\"\n  expected: \"" + shown(expected) + "\"";
  });
  require(memory.file(kScoreFile) && onlyTheFilesThatWereThere(run, memory),
          [&] { return describeRun(run) + ": other files left beside the score file"; });
  require(
      memory.durableFiles().count(kScoreFile) && memory.durableFiles().at(kScoreFile) == expected,
      [&] { return describeRun(run) + ": the save is not on the disk"; });
  const std::vector<ScoreEntry> entries = run.before
                                              ? rimo::test::entriesAfterSave(*run.before, run.entry)
                                              : std::vector<ScoreEntry>{run.entry};
  bool readable = true;
  for (const ScoreEntry& entry : entries)
    readable = readable && rimo::test::readsBackAsWritten(entry);
  if (!readable) return;  // a quoted name or an odd score from a file written by hand
  const auto read = rimo::test::readByTheGame(*after);
  require(read.size() == entries.size() && rimo::test::completeEntries(read) == entries, [&] {
    return describeRun(run) + ": the saved file reads back as " + rimo::test::describe(read);
  });
}

void checkFailed(const SaveRun& run, const MemoryDisk& memory, const rimo::Failure& failure,
                 const std::string& failedCall) {
  require(failedCall != "no call", [&] {
    return describeRun(run) + ": the save failed by itself: " + failure.what() + " in " +
           failure.where();
  });
  require(failure.number() == run.number, [&] {
    return describeRun(run) + ": " + failedCall + " failed, the save reported " + failure.what();
  });
  require(onlyTheFilesThatWereThere(run, memory),
          [&] { return describeRun(run) + ": a temporary file left behind"; });
  // Once renamed, only the flush of the directory can still fail.
  const bool renamed = failedCall == "sync directory";
  const std::optional<std::string> expected = renamed ? expectedAfter(run) : run.before;
  require(memory.file(kScoreFile) == expected, [&] {
    return describeRun(run) + ": after " + failedCall + " failed the score file is \"" +
           shown(memory.file(kScoreFile).value_or("(none)")) + "\"";
  });
}

void checkCrashed(const SaveRun& run, const MemoryDisk& memory) {
  const auto disk = memory.durableFiles();
  const auto found = disk.find(kScoreFile);
  const std::optional<std::string> left =
      found == disk.end() ? std::nullopt : std::optional(found->second);
  require(left == run.before || left == expectedAfter(run), [&] {
    return describeRun(run) + ": a crash at call " + std::to_string(run.crashingCall) + " left \"" +
           shown(left.value_or("(none)")) + "\"";
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::optional<SaveRun> run = decode(data, size);
  if (!run) return 0;
  MemoryDisk memory;
  if (run->before) memory.putFile(kScoreFile, *run->before);
  if (run->staleTemp) memory.putFile(kStale, "stale");
  rimo::test::FaultyFileSystem files(memory);
  files.limitReads(run->readBytes);
  if (run->failingCall != 0) files.failCall(run->failingCall, run->number);
  if (run->crashingCall != 0) files.crashAtCall(run->crashingCall);
  try {
    rimo::insertScore(files, kScoreFile, run->entry);
    checkSaved(*run, memory);
  } catch (const rimo::test::Crash&) {
    checkCrashed(*run, memory);
  } catch (const rimo::Failure& failure) {
    const std::string failedCall = run->failingCall >= 1 && run->failingCall <= files.callCount()
                                       ? files.calls()[run->failingCall - 1]
                                       : "no call";
    checkFailed(*run, memory, failure, failedCall);
  }
  require(files.openFiles() == 0, [&] { return describeRun(*run) + ": a file left open"; });
  return 0;
}
