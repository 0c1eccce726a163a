// Results kept on the player's side by saves that failed.
#include <memory>
#include <string>
#include <vector>

#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"

namespace rimo {

PendingEntries::PendingEntries(FileSystem& own, std::string_view scoreFileName)
    : files_(own), fileName_(std::string(scoreFileName) + ".pending") {}

// Every entry that reads; a damaged one is left out rather than holding up
// the others.
std::vector<ScoreEntry> PendingEntries::readKept() {
  std::unique_ptr<FileHandle> file;
  try {
    file = files_.openForReading(fileName_);
  } catch (const Failure& failure) {
    if (failure.number() == FailureNumber::fileNotFound) return {};
    throw;
  }
  InputFile input(*file, fileName_);
  std::vector<ScoreEntry> kept;
  ScoreEntry entry;
  while (!atEnd(input)) {
    try {
      readEntryInto(input, entry);
      kept.push_back(entry);
    } catch (const ReadFailure& failure) {
      if (failure.cause() == ReadFailure::Cause::disk) throw;
    }
  }
  return kept;
}

void PendingEntries::keep(const ScoreEntry& entry) {
  const std::unique_ptr<SaveLock> lock = files_.lockForSave(fileName_, kSaveLockTimeoutMs);
  if (!lock) throw SaveLockBusy("keep " + fileName_);
  std::vector<ScoreEntry> kept = readKept();
  kept.push_back(entry);
  replaceThroughTemp(files_, fileName_, [&](OutputFile& output) {
    for (const ScoreEntry& one : kept) writeEntry(output, one);
  });
}

void PendingEntries::storeWith(const std::function<void(std::span<const ScoreEntry>)>& store) {
  const std::unique_ptr<SaveLock> lock = files_.lockForSave(fileName_, kSaveLockTimeoutMs);
  std::vector<ScoreEntry> kept;
  try {
    if (lock) kept = readKept();
  } catch (const Failure&) {
    // Kept entries that cannot be read now wait for a later save; this one
    // stores its own entry.
    kept.clear();
  }
  store(kept);
  // Stored: a crash before this removal stores them once more, never loses
  // them. Flushed, so that a forgotten entry stays forgotten.
  if (kept.empty()) return;
  removeQuietly(files_, fileName_);
  try {
    files_.syncDirectory();
  } catch (const Failure&) {
    // Then they may be stored once more; the save itself has succeeded.
  }
}

}  // namespace rimo
