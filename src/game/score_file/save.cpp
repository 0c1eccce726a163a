// The save: the step saveScore, insertScore and createWithEntry. The new
// entry goes into the score file through a temporary file of the save's own,
// which replaces the file in one step once it is on the disk
// (replaceThroughTemp). A lock makes saves into one directory take turns.
#include <memory>
#include <optional>
#include <string>

#include "game/flow.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"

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

// The old entries in their order, with `entry` in front of the first lower
// score; an entry that cannot be read is left out.
void mergeWithEntry(InputFile& input, OutputFile& output, const ScoreEntry& entry) {
  BoundedEntry old;
  bool stored = false;
  auto storeOnce = [&] {
    if (!stored) writeEntry(output, entry);
    stored = true;
  };
  while (!atEnd(input)) {
    const std::optional<float> floor = stored ? std::nullopt : std::optional(entry.score);
    if (copySimpleEntries(input, output, floor)) storeOnce();
    if (atEnd(input)) break;
    if (!readOldEntry(input, old)) {
      // Every entry read so far scored at least as high; the new one goes
      // here rather than being lost with the unreadable one.
      storeOnce();
      continue;
    }
    if (old.score < entry.score) storeOnce();
    writeBoundedEntry(output, input, old);
  }
  storeOnce();
}

void createLocked(FileSystem& files, const std::string& target, const ScoreEntry& entry) {
  // Through a temporary file as well: a save cut short must not leave an
  // empty or partial score file behind.
  replaceThroughTemp(files, target, [&](OutputFile& output) { writeEntry(output, entry); });
}

}  // namespace

void createWithEntry(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  const std::string target = files.saveTargetOf(fileName);
  const std::unique_ptr<SaveLock> lock = files.lockForSave(target, kSaveLockTimeoutMs);
  createLocked(files, target, entry);
}

void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  const std::string target = files.saveTargetOf(fileName);
  // Held from reading the old entries until the new file has their place,
  // so that no other save's entry is lost in between.
  const std::unique_ptr<SaveLock> lock = files.lockForSave(target, kSaveLockTimeoutMs);
  std::unique_ptr<FileHandle> scoreFile;
  try {
    scoreFile = files.openForReading(target);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::fileNotFound) throw;
    createLocked(files, target, entry);
    return;
  }
  replaceThroughTemp(files, target, [&](OutputFile& output) {
    InputFile input(*scoreFile, target);
    mergeWithEntry(input, output, entry);
    scoreFile.reset();
  });
}

FlowStep saveScore(const EditionSettings& settings, CarriedState& state, Console& console) {
  try {
    insertScore(console.files, std::string(settings.scoreFileName),
                {state.lastName, state.lastScore});
  } catch (const Failure& failure) {
    throw Failure(failure.number(), "saveScore (" + failure.where() + ")");
  }
  return FlowStep::scoreList;
}

}  // namespace rimo
