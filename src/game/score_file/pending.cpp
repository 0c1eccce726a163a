// Results kept on the player's side by saves that failed, each with the list
// it is for.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"

namespace rimo {
namespace {

// Kept results: the list's address, then the entry, three lines each.
constexpr std::string_view kKeptEnd = ".kept";
// Entries that versions before the lists' addresses kept, in the score
// file's format; stored by the next save, wherever it goes, as those
// versions promised.
constexpr std::string_view kOlderEnd = ".pending";

std::unique_ptr<FileHandle> openIfThere(FileSystem& files, const std::string& name) {
  try {
    return files.openForReading(name);
  } catch (const Failure& failure) {
    if (failure.number() == FailureNumber::fileNotFound) return nullptr;
    throw;
  }
}

// Reads `read` until the data ends; a damaged record is left out rather
// than holding up the others, a failure of the disk goes on up.
template <typename Read>
void readEach(FileSystem& files, const std::string& name, Read read) {
  const std::unique_ptr<FileHandle> file = openIfThere(files, name);
  if (!file) return;
  InputFile input(*file, name);
  while (!atEnd(input)) {
    try {
      read(input);
    } catch (const ReadFailure& failure) {
      if (failure.cause() == ReadFailure::Cause::disk) throw;
    }
  }
}

}  // namespace

PendingEntries::PendingEntries(FileSystem& own, std::string_view scoreFileName,
                               std::string listAddress)
    : files_(own),
      fileName_(std::string(scoreFileName) + std::string(kKeptEnd)),
      olderFileName_(std::string(scoreFileName) + std::string(kOlderEnd)),
      list_(std::move(listAddress)) {}

std::vector<PendingEntries::Kept> PendingEntries::readKept() {
  std::vector<Kept> kept;
  Kept one;
  readEach(files_, fileName_, [&](InputFile& input) {
    readTextItem(input, one.list);
    readEntryInto(input, one.entry);
    kept.push_back(one);
  });
  return kept;
}

std::vector<ScoreEntry> PendingEntries::readOlder() {
  std::vector<ScoreEntry> older;
  ScoreEntry entry;
  readEach(files_, olderFileName_, [&](InputFile& input) {
    readEntryInto(input, entry);
    older.push_back(entry);
  });
  return older;
}

void PendingEntries::writeKept(const std::vector<Kept>& kept) {
  if (kept.empty()) {
    removeQuietly(files_, fileName_);
    return;
  }
  replaceThroughTemp(files_, fileName_, [&](OutputFile& output) {
    for (const Kept& one : kept) {
      output.write(one.list);
      output.write("\r\n");
      writeEntry(output, one.entry);
    }
  });
}

void PendingEntries::keep(const ScoreEntry& entry) {
  const std::unique_ptr<SaveLock> lock = files_.lockForSave(fileName_, kSaveLockTimeoutMs);
  if (!lock) throw SaveLockBusy("keep " + fileName_);
  std::vector<Kept> kept = readKept();
  kept.push_back({list_, entry});
  writeKept(kept);
}

void PendingEntries::storeWith(const std::function<void(std::span<const ScoreEntry>)>& store) {
  const std::unique_ptr<SaveLock> lock = files_.lockForSave(fileName_, kSaveLockTimeoutMs);
  std::vector<Kept> kept;
  std::vector<ScoreEntry> mine;
  try {
    if (lock) {
      kept = readKept();
      mine = readOlder();
    }
  } catch (const Failure&) {
    // Kept entries that cannot be read now wait for a later save; this one
    // stores its own entry.
    kept.clear();
    mine.clear();
  }
  const bool olderToo = !mine.empty();
  std::vector<Kept> others;
  for (const Kept& one : kept) {
    if (one.list == list_) {
      mine.push_back(one.entry);
    } else {
      others.push_back(one);
    }
  }
  store(mine);
  // Stored: a crash before these removals stores them once more, never
  // loses them. Flushed, so that a forgotten entry stays forgotten.
  if (mine.empty()) return;
  try {
    if (others.size() != kept.size()) writeKept(others);
    if (olderToo) removeQuietly(files_, olderFileName_);
    files_.syncDirectory();
  } catch (const Failure&) {
    // Then they may be stored once more; the save itself has succeeded.
  }
}

bool PendingEntries::waiting() {
  try {
    for (const Kept& one : readKept()) {
      if (one.list == list_) return true;
    }
    return !readOlder().empty();
  } catch (const Failure&) {
    // The list only looks: what it cannot read says nothing.
    return false;
  }
}

}  // namespace rimo
