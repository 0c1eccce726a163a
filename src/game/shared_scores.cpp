#include "game/shared_scores.h"

#include <memory>
#include <optional>

#include "console/code_page.h"

namespace rimo {
namespace {

// The entries waiting to be sent, in the order they were kept; those behind
// an entry that cannot be read are left for a later look.
std::vector<ScoreEntry> pendingEntries(FileSystem& own, const std::string& pendingName) {
  std::unique_ptr<FileHandle> file;
  try {
    file = own.openForReading(pendingName);
  } catch (const Failure& failure) {
    if (failure.number() == FailureNumber::fileNotFound) return {};
    throw;
  }
  InputFile input(*file, pendingName);
  std::vector<ScoreEntry> entries;
  try {
    while (!atEnd(input)) entries.push_back(readEntry(input));
  } catch (const ReadFailure& failure) {
    if (failure.cause() == ReadFailure::Cause::disk) throw;
  }
  return entries;
}

// The shared file can be read (or is not there yet: an empty list).
bool sharedReadable(FileSystem& shared, const std::string& fileName) {
  try {
    shared.openForReading(fileName);
    return true;
  } catch (const Failure& failure) {
    return failure.number() == FailureNumber::fileNotFound;
  }
}

// The list only looks: a pending file it cannot read says nothing.
bool hasPending(FileSystem& own, const std::string& pendingName) {
  try {
    return !pendingEntries(own, pendingName).empty();
  } catch (const Failure&) {
    return false;
  }
}

std::optional<std::string> noteOf(FileNotice notice) {
  switch (notice) {
    case FileNotice::savesUnlocked:
      return cp437("Luokan kansion palvelin ei lukitse tiedostoja tallennuksen ajaksi.");
  }
  return std::nullopt;
}

}  // namespace

std::string pendingFileNameOf(const std::string& scoreFileName) {
  return scoreFileName + ".pending";
}

void saveShared(const std::string& fileName, const ScoreEntry& entry, Console& console) {
  FileSystem& own = *console.ownFiles;
  const std::string pendingName = pendingFileNameOf(fileName);
  std::vector<ScoreEntry> entries = pendingEntries(own, pendingName);
  const bool hadPending = !entries.empty();
  entries.push_back(entry);
  try {
    // One save for all, so that a pending entry is stored once or not yet.
    insertScores(console.files, fileName, entries);
  } catch (const Failure&) {
    // Unreachable, refused or cut off: the result stays on this machine, in
    // the player's own list, and waits for the next save that gets through.
    insertScore(own, fileName, entry);
    insertScore(own, pendingName, entry);
    return;
  }
  if (hadPending) own.remove(pendingName);
}

ListSource listSourceOf(const std::string& fileName, Console& console) {
  ListSource source{&console.files, {}};
  if (console.ownFiles != nullptr) {
    if (!sharedReadable(console.files, fileName)) {
      source.files = console.ownFiles;
      source.notes.push_back(
          cp437("Luokan listaa ei saatu luettua: tässä ovat tämän koneen tulokset."));
    }
    if (hasPending(*console.ownFiles, pendingFileNameOf(fileName))) {
      source.notes.push_back(
          cp437("Tuloksesi ei ole vielä luokan listalla: se lähetetään myöhemmin."));
    }
  }
  while (const std::optional<FileNotice> notice = console.files.takeNotice()) {
    if (auto note = noteOf(*notice)) source.notes.push_back(*note);
  }
  return source;
}

}  // namespace rimo
