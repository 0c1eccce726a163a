// The save: the step saveScore, insertScore and createWithEntry. The new
// entry goes into the score file through "tmp.dat", which replaces the file
// in one step once it is on the disk (replaceThroughTemp).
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

void removeIfPresent(FileSystem& files, const std::string& name) {
  try {
    files.remove(name);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::fileNotFound) throw;
  }
}

// Writes "tmp.dat" and puts it in the place of `fileName`: synced before
// the rename, so that at every moment the file is the old one or the whole
// new one. On a failure nothing of "tmp.dat" is left.
template <typename Write>
void replaceThroughTemp(FileSystem& files, const std::string& fileName, Write write) {
  const std::string tempName(kTempFileName);
  // Removed first, so that a link planted under that name is never written
  // through.
  removeIfPresent(files, tempName);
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

}  // namespace

void createWithEntry(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  // Through "tmp.dat" as well: a save cut short must not leave an empty or
  // partial score file behind.
  replaceThroughTemp(files, fileName, [&](OutputFile& output) { writeEntry(output, entry); });
}

void insertScore(FileSystem& files, const std::string& fileName, const ScoreEntry& entry) {
  std::unique_ptr<FileHandle> scoreFile;
  try {
    scoreFile = files.openForReading(fileName);
  } catch (const Failure& failure) {
    if (failure.number() != FailureNumber::fileNotFound) throw;
    createWithEntry(files, fileName, entry);
    return;
  }
  replaceThroughTemp(files, fileName, [&](OutputFile& output) {
    InputFile input(*scoreFile, fileName);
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
