// The save: insertScore. The new entry goes into the
// score file through a temporary file of the save's own, which replaces the
// file in one step once it is on the disk (replaceThroughTemp). A lock makes
// saves into one directory take turns.
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"

namespace rimo {
namespace {

// False for an entry that cannot be read from the data; a failure of the
// disk goes on up, since reading past it could lose or repeat entries.
bool readOldEntry(InputFile& input, BoundedEntry& entry) {
  try {
    readBoundedEntry(input, entry);
    return true;
  } catch (const ReadFailure& failure) {
    if (failure.cause() == ReadFailure::Cause::disk) throw;
    return false;
  }
}

// The old entries in their order, each new one (best first) in front of the
// first lower score; an entry that cannot be read is left out.
void mergeWithEntries(InputFile& input, OutputFile& output, std::span<const ScoreEntry> entries) {
  std::size_t next = 0;
  // Every new entry scoring higher than `score`; all of them without one.
  auto storeAbove = [&](std::optional<float> score) {
    while (next < entries.size() && (!score || *score < entries[next].score))
      writeEntry(output, entries[next++]);
  };
  BoundedEntry old;
  while (!atEnd(input)) {
    const std::optional<float> floor =
        next < entries.size() ? std::optional(entries[next].score) : std::nullopt;
    if (copySimpleEntries(input, output, floor)) {
      writeEntry(output, entries[next++]);
      continue;
    }
    if (atEnd(input)) break;
    // The entry cut by the buffer's end goes by the fast paths too, and the
    // runs are written in long pieces with no short one between them.
    if (input.readOn()) continue;
    // Deliberate change: merging goes on behind an unreadable entry, so
    // that a new entry keeps its place by score rather than the failure's.
    if (!readOldEntry(input, old)) continue;
    storeAbove(old.score);
    writeBoundedEntry(output, input, old);
  }
  storeAbove(std::nullopt);
}

void writeEntries(OutputFile& output, std::span<const ScoreEntry> entries) {
  for (const ScoreEntry& entry : entries) writeEntry(output, entry);
}

// Waits for the save lock of `target`, asking between slices (and, over a
// network, during each request) whether to go on.
std::unique_ptr<SaveLock> waitForLock(FileSystem& files, const std::string& target,
                                      const SaveOptions& options) {
  std::unique_ptr<SaveLock> lock;
  if (!options.stillWaiting) {
    lock = files.lockForSave(target, kSaveLockTimeoutMs);
  } else {
    bool first = true;
    lock = files.waitForSaveLock(target, kSaveLockTimeoutMs,
                                 [&] { return options.stillWaiting(std::exchange(first, false)); });
  }
  if (!lock) throw SaveLockBusy("lock " + target);
  return lock;
}

// Under the lock: `entries`, best first, merged into the file at `target`.
void insertLocked(FileSystem& files, const std::string& target,
                  std::span<const ScoreEntry> entries) {
  std::unique_ptr<FileHandle> scoreFile;
  try {
    scoreFile = files.openForReading(target);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::fileNotFound) throw;
    // Through a temporary file as well: a save cut short must not leave an
    // empty or partial score file behind.
    replaceThroughTemp(files, target, [&](OutputFile& output) { writeEntries(output, entries); });
    return;
  }
  replaceThroughTemp(files, target, [&](OutputFile& output) {
    InputFile input(*scoreFile, target);
    mergeWithEntries(input, output, entries);
    scoreFile.reset();
  });
}

}  // namespace

SaveLockBusy::SaveLockBusy(std::string where)
    : Failure(FailureNumber::permissionDenied, std::move(where),
              "Another save holds the score file") {}

void removeQuietly(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure&) {
    // The failure that led here is the one to report.
  }
}

void replaceThroughTemp(FileSystem& files, const std::string& fileName,
                        const std::function<void(OutputFile&)>& write) {
  // A name of this save's own, created exclusively: no other save, and no
  // link planted beforehand, can be written through or renamed in its place.
  const std::string tempName = files.temporaryNameBeside(fileName);
  std::unique_ptr<FileHandle> temp = files.createNew(tempName);
  try {
    OutputFile output(*temp);
    write(output);
    output.flush();
    temp->sync();
    temp->close();
    files.renameOver(tempName, fileName);
  } catch (...) {
    temp.reset();
    removeQuietly(files, tempName);
    throw;
  }
  files.syncDirectory();
}

void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry,
                 const SaveOptions& options) {
  const std::string target = files.saveTargetOf(fileName);
  // Held from reading the old entries until the new file has their place,
  // so that no other save's entry is lost in between.
  const std::unique_ptr<SaveLock> lock = waitForLock(files, target, options);
  if (options.pending == nullptr) {
    insertLocked(files, target, {&entry, 1});
    return;
  }
  options.pending->storeWith([&](std::span<const ScoreEntry> kept) {
    // Best first; of equal scores the one kept earlier first, as if each
    // had been saved in its turn.
    std::vector<ScoreEntry> entries;
    auto place = [&](const ScoreEntry& one) {
      const auto behindEqual = std::upper_bound(
          entries.begin(), entries.end(), one,
          [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
      entries.insert(behindEqual, one);
    };
    for (const ScoreEntry& one : kept) place(one);
    place(entry);
    insertLocked(files, target, entries);
  });
}

}  // namespace rimo
