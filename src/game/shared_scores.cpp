#include "game/shared_scores.h"

#include <optional>

#include "console/code_page.h"

namespace rimo {
namespace {

// The shared file can be read (or is not there yet: an empty list).
bool sharedReadable(FileSystem& shared, const std::string& fileName) {
  try {
    shared.openForReading(fileName);
    return true;
  } catch (const Failure& failure) {
    return failure.number() == FailureNumber::fileNotFound;
  }
}

// Results of this player that wait for the list `files` gives.
bool resultsWaiting(FileSystem& files, const std::string& fileName) {
  FileSystem* own = files.playersOwnFiles();
  return own != nullptr && PendingEntries(*own, fileName, files.listAddress(fileName)).waiting();
}

std::optional<std::string> noteOf(FileNotice notice) {
  switch (notice) {
    case FileNotice::savesUnlocked:
      return cp437("Luokan kansion palvelin ei lukitse tiedostoja tallennuksen ajaksi.");
    case FileNotice::locksNotShared:
      return cp437("Muiden koneiden tallennukset eivät ehkä odota vuoroaan tällä levyllä.");
  }
  return std::nullopt;
}

}  // namespace

ListSource listSourceOf(const std::string& fileName, Console& console) {
  ListSource source{&console.files, {}};
  if (FileSystem* standIn = console.files.standInFiles()) {
    if (!sharedReadable(console.files, fileName)) {
      source.files = standIn;
      source.notes.push_back(
          cp437("Luokan listaa ei saatu luettua: tässä ovat tämän koneen tulokset."));
    }
    if (resultsWaiting(console.files, fileName)) {
      source.notes.push_back(
          cp437("Tuloksesi ei ole vielä luokan listalla: se lähetetään myöhemmin."));
    }
  } else if (resultsWaiting(console.files, fileName)) {
    source.notes.push_back(
        cp437("Tuloksesi ei ole vielä tällä listalla: se tallennetaan myöhemmin."));
  }
  while (const std::optional<FileNotice> notice = console.files.takeNotice()) {
    if (auto note = noteOf(*notice)) source.notes.push_back(*note);
  }
  return source;
}

}  // namespace rimo
