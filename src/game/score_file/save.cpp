// The save: the step saveScore, insertScore and createWithEntry. The new
// entry goes into the score file through a temporary file of the save's own,
// which replaces the file in one step once it is on the disk
// (replaceThroughTemp). A lock makes saves into one directory take turns.
#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/flow.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"
#include "game/shared_scores.h"

namespace rimo {
namespace {

void removeQuietly(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure&) {
    // The failure that led here is the one to report.
  }
}

// Writes a temporary file and puts it in the place of `fileName`: synced
// before the rename, so that at every moment the file is the old one or the
// whole new one. On a failure nothing of the temporary file is left.
template <typename Write>
void replaceThroughTemp(FileSystem& files, const std::string& fileName, Write write) {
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

// The old entries in their order, each of `entries` (best first) in front
// of the first lower score; an entry that cannot be read is left out.
void mergeWithEntries(InputFile& input, OutputFile& output, std::span<const ScoreEntry> entries) {
  BoundedEntry old;
  std::size_t stored = 0;
  auto storeAbove = [&](std::optional<float> score) {
    while (stored < entries.size() && (!score || entries[stored].score > *score)) {
      writeEntry(output, entries[stored++]);
    }
  };
  auto next = [&] {
    return stored < entries.size() ? std::optional(entries[stored].score) : std::nullopt;
  };
  while (!atEnd(input)) {
    // The fast path stops in front of the first score lower than the next
    // new entry's.
    while (copySimpleEntries(input, output, next())) writeEntry(output, entries[stored++]);
    if (atEnd(input)) break;
    if (!readOldEntry(input, old)) {
      // Every entry read so far scored at least as high; the new ones go
      // here rather than being lost with the unreadable one.
      storeAbove(std::nullopt);
      continue;
    }
    storeAbove(old.score);
    writeBoundedEntry(output, input, old);
  }
  storeAbove(std::nullopt);
}

void createLocked(FileSystem& files, const std::string& target,
                  std::span<const ScoreEntry> entries) {
  // Through a temporary file as well: a save cut short must not leave an
  // empty or partial score file behind.
  replaceThroughTemp(files, target, [&](OutputFile& output) {
    for (const ScoreEntry& entry : entries) writeEntry(output, entry);
  });
}

// Best first; among equal scores in the order given, as one save after
// another would store them.
std::vector<ScoreEntry> bestFirst(std::span<const ScoreEntry> entries) {
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Ties by place, as a stable sort would keep them.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].score > entries[b].score || (entries[a].score == entries[b].score && a < b);
  });
  std::vector<ScoreEntry> sorted;
  sorted.reserve(order.size());
  for (const std::size_t i : order) sorted.push_back(entries[i]);
  return sorted;
}

}  // namespace

void createWithEntry(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  const std::string target = files.saveTargetOf(fileName);
  const std::unique_ptr<SaveLock> lock = files.lockForSave(target, kSaveLockTimeoutMs);
  createLocked(files, target, std::span(&entry, 1));
}

void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  insertScores(files, fileName, std::span(&entry, 1));
}

void insertScores(FileSystem& files, const std::string& fileName,
                  std::span<const ScoreEntry> entries) {
  const std::vector<ScoreEntry> sorted = bestFirst(entries);
  const std::string target = files.saveTargetOf(fileName);
  // Held from reading the old entries until the new file has their place,
  // so that no other save's entry is lost in between.
  const std::unique_ptr<SaveLock> lock = files.lockForSave(target, kSaveLockTimeoutMs);
  std::unique_ptr<FileHandle> scoreFile;
  try {
    scoreFile = files.openForReading(target);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::fileNotFound) throw;
    createLocked(files, target, sorted);
    return;
  }
  replaceThroughTemp(files, target, [&](OutputFile& output) {
    InputFile input(*scoreFile, target);
    mergeWithEntries(input, output, sorted);
    scoreFile.reset();
  });
}

FlowStep saveScore(const EditionSettings& settings, CarriedState& state, Console& console) {
  const std::string fileName(settings.scoreFileName);
  const ScoreEntry entry{state.lastName, state.lastScore};
  try {
    if (console.ownFiles != nullptr) {
      saveShared(fileName, entry, console);
    } else {
      insertScore(console.files, fileName, entry);
    }
  } catch (const Failure& failure) {
    throw Failure(failure.number(), "saveScore (" + failure.where() + ")");
  }
  return FlowStep::scoreList;
}

}  // namespace rimo
