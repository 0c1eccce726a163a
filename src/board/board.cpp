#include "board/board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "console/code_page.h"
#include "console/failure.h"
#include "files/memory/memory_file_system.h"

namespace rimo {
namespace {

constexpr std::uint8_t kScanHome = 71;
constexpr std::uint8_t kScanPageUp = 73;
constexpr std::uint8_t kScanEnd = 79;
constexpr std::uint8_t kScanPageDown = 81;
constexpr int kTitleRow = 1;
constexpr std::int64_t kCyclePageHundredths = 4'500;  // all pages of a long list
constexpr std::int64_t kShortestPageHundredths = 350;
constexpr std::int64_t kLongestPageHundredths = 1'000;
constexpr std::int64_t kHundredthsPerDay = 8'640'000;
constexpr float kWindowRows = kListWindowRows;

// "12.34.56", the Finnish way, of a steady reading that may be past midnight.
std::string clockText(std::int64_t hundredths) {
  const std::int64_t seconds = hundredths % kHundredthsPerDay / 100;
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  return text;
}

void drawTitle(const EditionSettings& settings, Screen& screen) {
  const std::string title = cp437(std::string(settings.windowTitle) + ": luokan yhteiset tulokset");
  screen.setColour(settings.titleColour);
  screen.placeCursor(kTitleRow, 1 + (kTextColumns - static_cast<int>(title.size())) / 2);
  screen.writeText(title);
}

struct ReadList {
  std::vector<ScoreEntry> entries;
  bool complete = true;
};

// The list's entries as the game's reader reads them, up to the first
// that cannot be read.
ReadList readList(FileSystem& files, const std::string& fileName) {
  ReadList list;
  try {
    const std::unique_ptr<FileHandle> file = files.openForReading(fileName);
    InputFile input(*file, fileName);
    BoundedEntry entry;
    while (!atEnd(input)) {
      readBoundedEntry(input, entry);
      list.entries.push_back({entry.name.text, entry.score});
    }
  } catch (const ReadFailure&) {
    list.complete = false;
  } catch (const Failure&) {
    // No file: an empty list.
  }
  return list;
}

class Board {
 public:
  Board(const EditionSettings& settings, Console& console, FolderWatch& watch,
        const std::function<void(const BoardStatus&)>& told)
      : settings_(settings),
        console_(console),
        watch_(watch),
        told_(told),
        fileName_(settings.scoreFileName) {}

  void run() {
    Clock& clock = console_.clock;
    console_.screen.enterGraphicsMode();
    clock.startSteadyReadings();
    show();
    try {
      for (;;) {
        const std::int64_t now = clock.steadyHundredths();
        if (now >= nextLook_) {
          look(now);
          nextLook_ = clock.steadyHundredths() + kBoardLookHundredths;
        }
        if (pageDue(now)) turnPage(now);
        const KeyValue key = console_.keyboard.pollKey(clock.nsUntilSteadyHundredth(nextEvent()));
        if (!key.empty()) take(key, clock.steadyHundredths());
      }
    } catch (const ProgramClosed&) {
    }
  }

 private:
  void look(std::int64_t now) {
    const FolderLook seen = watch_.look();
    const bool wasReadable = readable_;
    readable_ = seen.kind != FolderLook::Kind::unreadable;
    if (seen.kind == FolderLook::Kind::changed) {
      takeList(seen.bytes, now);
    } else if (readable_ != wasReadable) {
      show();
    }
    if (readable_) readAt_ = now;
    // Readable again or not: the page says so once.
    if (readable_ != wasReadable || seen.kind == FolderLook::Kind::changed) tell();
  }

  void takeList(const std::string& bytes, std::int64_t now) {
    list_.putFile(fileName_, bytes);
    ReadList read = readList(list_, fileName_);
    complete_ = read.complete;
    const float entryCount = static_cast<float>(read.entries.size());
    // The first list read is the board's start, not an arrival; so is a
    // list that lost entries, which no save does: a file replaced by hand.
    const std::vector<RankedEntry> arrived = arrivalsOf(entries_, read.entries);
    const bool grown = read.entries.size() - arrived.size() == entries_.size();
    if (!grown) arrivals_.clear();
    if (listRead_ && grown && !arrived.empty()) {
      // The newest arrivals are highlighted until others come.
      arrivals_.clear();
      for (const RankedEntry& arrival : arrived) arrivals_.push_back(arrival.entry);
      if (now >= handsOffUntil_) {
        firstRank_ = rankInView(arrived.front().rank, firstRank_, entryCount);
        nextPage_ = now + std::max(kArrivalHeldHundredths, pageHundredths(entryCount));
      }
    }
    listRead_ = true;
    entries_ = std::move(read.entries);
    firstRank_ = std::min(firstRank_, lastFirstRank(entryCount));
    // A changed list stays a page's time before the next turn.
    nextPage_ = std::max(nextPage_, now + pageHundredths(entryCount));
    show();
  }

  bool pageDue(std::int64_t now) const {
    return complete_ && pageHundredths(count()) > 0 && now >= nextPage_ && now >= handsOffUntil_;
  }

  void turnPage(std::int64_t now) {
    firstRank_ = nextPageRank(firstRank_, count());
    nextPage_ = now + pageHundredths(count());
    show();
  }

  std::int64_t nextEvent() const {
    std::int64_t next = nextLook_;
    if (complete_ && pageHundredths(count()) > 0) {
      next = std::min(next, std::max(nextPage_, handsOffUntil_));
    }
    return next;
  }

  void take(KeyValue key, std::int64_t now) {
    const std::optional<float> rank = boardKeyRank(key, firstRank_, count());
    if (!rank) return;
    handsOffUntil_ = now + kHandsOffHundredths;
    nextPage_ = handsOffUntil_;
    if (*rank == firstRank_) return;
    firstRank_ = *rank;
    show();
  }

  std::vector<std::string> notes() const {
    if (readable_) return {};
    std::vector<std::string> lines = {cp437("Luokan kansiota ei saada nyt luettua.")};
    if (listRead_) {
      lines.push_back(
          cp437("Tämä on lista sellaisena kuin se luettiin klo " + clockText(readAt_) + "."));
    }
    return lines;
  }

  float count() const { return static_cast<float>(entries_.size()); }

  void show() { drawBoardScreen(settings_, console_, list_, notes(), arrivals_, firstRank_); }

  void tell() const {
    if (!told_) return;
    BoardStatus status{readable_, std::nullopt, count()};
    if (listRead_) status.readAtHundredths = readAt_ % kHundredthsPerDay;
    told_(status);
  }

  const EditionSettings& settings_;
  Console& console_;
  FolderWatch& watch_;
  const std::function<void(const BoardStatus&)>& told_;
  std::string fileName_;
  MemoryFileSystem list_;  // the last list read, for the game's reader
  std::vector<ScoreEntry> entries_;
  bool complete_ = true;
  bool listRead_ = false;
  bool readable_ = true;
  std::int64_t readAt_ = 0;
  std::vector<ScoreEntry> arrivals_;
  float firstRank_ = 1;
  std::int64_t nextLook_ = 0;
  std::int64_t nextPage_ = 0;
  std::int64_t handsOffUntil_ = 0;
};

}  // namespace

std::vector<RankedEntry> arrivalsOf(std::span<const ScoreEntry> before,
                                    std::span<const ScoreEntry> now) {
  std::map<std::pair<std::string_view, float>, int> held;
  for (const ScoreEntry& entry : before) ++held[{entry.name, entry.score}];
  std::vector<RankedEntry> arrived;
  float rank = 0;
  for (const ScoreEntry& entry : now) {
    rank += 1;
    const auto found = held.find({entry.name, entry.score});
    if (found != held.end() && found->second > 0) {
      --found->second;
    } else {
      arrived.push_back({entry, rank});
    }
  }
  return arrived;
}

float lastFirstRank(float entryCount) { return std::max(1.0f, entryCount - (kWindowRows - 1)); }

float nextPageRank(float firstRank, float entryCount) {
  const float last = lastFirstRank(entryCount);
  if (firstRank >= last) return 1;
  return std::min(firstRank + kWindowRows, last);
}

std::int64_t pageHundredths(float entryCount) {
  const auto pages = static_cast<std::int64_t>(std::ceil(entryCount / kWindowRows));
  if (pages <= 1) return 0;
  return std::clamp(kCyclePageHundredths / pages, kShortestPageHundredths, kLongestPageHundredths);
}

float rankInView(float rank, float firstRank, float entryCount) {
  if (rank < firstRank) return rank;
  if (rank > firstRank + (kWindowRows - 1)) {
    return std::min(rank - (kWindowRows - 1), lastFirstRank(entryCount));
  }
  return firstRank;
}

std::optional<float> boardKeyRank(KeyValue key, float firstRank, float entryCount) {
  switch (listKeyOutcome(key, firstRank, entryCount)) {
    case ListKeyOutcome::scrollUp:
      return firstRank - 1;
    case ListKeyOutcome::scrollDown:
      return firstRank + 1;
    case ListKeyOutcome::ignore:
      if (key == kUpKey || key == kDownKey) return firstRank;
      break;
    case ListKeyOutcome::newGame:
    case ListKeyOutcome::leave:
      return std::nullopt;
  }
  const float last = lastFirstRank(entryCount);
  if (key == KeyValue::extended(kScanPageUp)) return std::max(1.0f, firstRank - kWindowRows);
  if (key == KeyValue::extended(kScanPageDown)) return std::min(last, firstRank + kWindowRows);
  if (key == KeyValue::extended(kScanHome)) return 1.0f;
  if (key == KeyValue::extended(kScanEnd)) return last;
  return std::nullopt;
}

ListCount drawBoardScreen(const EditionSettings& settings, Console& console, FileSystem& list,
                          const std::vector<std::string>& notes,
                          std::span<const ScoreEntry> highlighted, float firstRank) {
  drawListHeadings(console.screen);
  drawTitle(settings, console.screen);
  return drawListContents(console, list, std::string(settings.scoreFileName), notes, highlighted,
                          firstRank);
}

void runBoard(const EditionSettings& settings, Console& console, FolderWatch& watch,
              const std::function<void(const BoardStatus&)>& told) {
  Board(settings, console, watch, told).run();
}

}  // namespace rimo
