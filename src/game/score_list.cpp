#include "game/score_list.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "console/code_page.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"
#include "game/shared_scores.h"

namespace rimo {
namespace {

constexpr int kHeadingColour = kLightRed;
constexpr int kRowColour = kYellow;
constexpr int kHighlightColour = kLightGreen;
constexpr int kInteriorColour = kBlack;
constexpr int kFirstHeadingRow = 2;
constexpr int kHeadingColumn = 5;
constexpr int kRuleLength = 77;
constexpr int kTextRowAboveWindow = 6;  // window row i is text row i + 6
constexpr int kRankColumn = 20;
constexpr int kLastNameColumn = 44;
constexpr int kScoreColumn = 45;
constexpr int kFirstNoteRow = 24;  // below the frame

struct Box {
  int x1, y1, x2, y2;
};
constexpr Box kFrame = {130, 85, 420, 350};
constexpr Box kInterior = {131, 86, 419, 349};

// Every failure of the score file here ends the reading and nothing else:
// the list shows what it drew so far.
std::unique_ptr<FileHandle> openQuietly(FileSystem& files, const std::string& fileName) {
  try {
    return files.openForReading(fileName);
  } catch (const Failure&) {
    return nullptr;
  }
}

bool readQuietly(InputFile& input, BoundedEntry& entry) {
  try {
    readBoundedEntry(input, entry);
    return true;
  } catch (const ReadFailure&) {
    return false;
  }
}

bool skipQuietly(InputFile& input) {
  try {
    skipEntry(input);
    return true;
  } catch (const ReadFailure&) {
    return false;
  }
}

const std::array<std::string, 2>& headings() {
  static const std::array<std::string, 2> rows = {
      cp437("Parhaat tulokset näkyvät alla. Enter = uusi peli, Esc = pois."),
      cp437("Voit vierittää listaa ylös- ja alaspäin nuolinäppäimistä."),
  };
  return rows;
}

void drawHeadingLines(Screen& screen) {
  screen.setColour(kHeadingColour);
  screen.placeCursor(kFirstHeadingRow, kHeadingColumn);
  screen.writeLine(headings()[0]);
  screen.placeCursor(kFirstHeadingRow + 1, kHeadingColumn);
  screen.writeLine(headings()[1]);
  // The line end above left the cursor at the start of the next row.
  screen.writeLine(std::string(kRuleLength, '-'));
  screen.drawBox(kFrame.x1, kFrame.y1, kFrame.x2, kFrame.y2, kHeadingColour);
}

// Under the window, in the headings' colour: what a shared list's player
// should know (nothing for a list of one's own files).
void drawNotes(Screen& screen, const std::vector<std::string>& notes) {
  screen.setColour(kHeadingColour);
  int row = kFirstNoteRow;
  for (const std::string& note : notes) {
    screen.placeCursor(row++, kHeadingColumn);
    screen.writeText(note);
  }
}

// Adding 1 to a single sticks at 2^24, as the count of the machine did.
float singleCount(std::uint64_t count) {
  constexpr std::uint64_t kSingleCountLimit = 1 << 24;
  return static_cast<float>(std::min(count, kSingleCountLimit));
}

ListCount countListEntries(FileSystem& files, const std::string& fileName) {
  const std::unique_ptr<FileHandle> file = openQuietly(files, fileName);
  if (!file) return {};
  InputFile input(*file, fileName);
  const EntryCount count = countEntries(input);
  return {singleCount(count.entries), count.complete};
}

// Gives the row as a shell says it: the whole rank, the name as shown, the score.
std::string drawRow(Screen& screen, int windowRow, float rank, const BoundedEntry& entry,
                    bool highlight) {
  const int row = windowRow + kTextRowAboveWindow;
  screen.setColour(highlight ? kHighlightColour : kRowColour);
  screen.placeCursor(row, kRankColumn);
  screen.writeNumber(rank);
  const int separator = separatorColumn(rank);
  screen.placeCursor(row, separator);
  screen.writeText(". ");
  const std::string_view name = shownName(entry.name.text, separator);
  screen.writeLine(name);
  screen.placeCursor(row, kScoreColumn);
  screen.writeNumber(entry.score);
  std::string rankText = numberText(rank);
  std::erase(rankText, ' ');
  return rankText + ". " + std::string(name) + numberText(entry.score);
}

// The list for a shell: its headings, the rows shown, the notes, its keys.
void describeList(Screen& screen, const std::vector<std::string>& rows,
                  const std::vector<std::string>& notes) {
  ScreenDescription description(ScreenKind::scoreList,
                                {{ShellKey::enter, characterKey(kEnterCharacter)},
                                 {ShellKey::esc, characterKey(kEscCharacter)},
                                 {ShellKey::up, extendedKey(kScanUp)},
                                 {ShellKey::down, extendedKey(kScanDown)}},
                                PictureTap::enter);
  for (const std::string& heading : headings()) description.say(heading);
  for (const std::string& row : rows) description.say(row);
  for (const std::string& note : notes) description.say(note);
  screen.describe(description);
}

}  // namespace

ListKeyOutcome listKeyOutcome(KeyValue key, float firstRank, float entryCount) {
  if (key == kUpKey) return firstRank > 1 ? ListKeyOutcome::scrollUp : ListKeyOutcome::ignore;
  if (key == kDownKey) {
    return firstRank + (kListWindowRows - 1) < entryCount ? ListKeyOutcome::scrollDown
                                                          : ListKeyOutcome::ignore;
  }
  if (key == kEscKey) return ListKeyOutcome::leave;
  if (key == kEnterKey) return ListKeyOutcome::newGame;
  return ListKeyOutcome::ignore;
}

// Reads the file from its start for every drawing; no entry is kept.
std::vector<std::string> drawListWindow(Console& console, FileSystem& files,
                                        const std::string& fileName,
                                        std::span<const ScoreEntry> highlighted, float firstRank) {
  Screen& screen = console.screen;
  std::vector<std::string> rows;
  screen.fillBox(kInterior.x1, kInterior.y1, kInterior.x2, kInterior.y2, kInteriorColour);
  const std::unique_ptr<FileHandle> file = openQuietly(files, fileName);
  if (!file) return rows;
  InputFile input(*file, fileName);
  BoundedEntry entry;
  for (float rank = 1; rank < firstRank; rank += 1) {
    if (!skipQuietly(input)) return rows;
  }
  // Which of `highlighted` a row has taken (the step's highlightDone).
  std::vector<bool> taken(highlighted.size(), false);
  for (int windowRow = 1; windowRow <= kListWindowRows; ++windowRow) {
    if (!readQuietly(input, entry)) return rows;
    bool highlight = false;
    // A name not held whole is far longer than any name of a player.
    for (std::size_t i = 0; i < highlighted.size() && entry.name.whole && !highlight; ++i) {
      highlight = !taken[i] && entry.name.text == highlighted[i].name &&
                  entry.score == highlighted[i].score;
      taken[i] = taken[i] || highlight;
    }
    rows.push_back(drawRow(screen, windowRow, firstRank - 1 + static_cast<float>(windowRow), entry,
                           highlight));
  }
  return rows;
}

void drawListHeadings(Screen& screen) {
  screen.clear();
  drawHeadingLines(screen);
}

ListCount drawListContents(Console& console, FileSystem& files, const std::string& fileName,
                           const std::vector<std::string>& notes,
                           std::span<const ScoreEntry> highlighted, float firstRank) {
  drawNotes(console.screen, notes);
  console.screen.setColour(kRowColour);
  const ListCount count = countListEntries(files, fileName);
  describeList(console.screen,
               count.complete ? drawListWindow(console, files, fileName, highlighted, firstRank)
                              : std::vector<std::string>{},
               notes);
  return count;
}

int separatorColumn(float rank) {
  if (rank < 10) return 22;
  if (rank < 100) return 23;
  if (rank < 1000) return 24;
  return 25;
}

std::string_view shownName(std::string_view name, int separatorColumn) {
  const int firstColumn = separatorColumn + 2;
  const int columns = kLastNameColumn - firstColumn + 1;
  // Cut where the score starts, so that a long name from a file written by
  // other means neither reaches the score nor passes the window's edge.
  return name.substr(0, static_cast<std::size_t>(columns));
}

FlowStep scoreList(const EditionSettings& settings, CarriedState& state, Console& console) {
  const std::string fileName(settings.scoreFileName);
  drawListHeadings(console.screen);
  const ListSource source = listSourceOf(fileName, console);
  FileSystem& files = *source.files;
  float firstRank = 1;
  const ScoreEntry last{state.lastName, state.lastScore};
  const ListCount count =
      drawListContents(console, files, fileName, source.notes, {&last, 1}, firstRank);
  const auto redrawWindow = [&] {
    describeList(console.screen, drawListWindow(console, files, fileName, {&last, 1}, firstRank),
                 source.notes);
  };
  for (;;) {
    switch (listKeyOutcome(waitForKey(console.keyboard), firstRank, count.entries)) {
      case ListKeyOutcome::scrollUp:
        firstRank -= 1;
        redrawWindow();
        break;
      case ListKeyOutcome::scrollDown:
        firstRank += 1;
        redrawWindow();
        break;
      case ListKeyOutcome::newGame:
        return FlowStep::newGame;
      case ListKeyOutcome::leave:
        return FlowStep::end;
      case ListKeyOutcome::ignore:
        break;
    }
  }
}

}  // namespace rimo
