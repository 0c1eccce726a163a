// The class's board on the headless machine over a folder in memory that
// answers as Apache does: the screen is the game's list screen for the same
// file, arrivals are highlighted, a long list pages by itself, keys take
// over, a folder that cannot be read leaves the last list with a note; and
// the folder watch's requests while nothing changes.
#include "board/board.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "classroom/fake_dav.h"
#include "console/code_page.h"
#include "editions/editions.h"
#include "files/memory/memory_file_system.h"
#include "files/webdav/folder_watch.h"
#include "game/flow.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::kNsPerMs;
using test::kNsPerS;

const std::string kFile = "vukerimo.dat";

std::string fileOf(const std::vector<ScoreEntry>& entries) {
  std::string bytes;
  for (const ScoreEntry& entry : entries) {
    bytes += entry.name + "\r\n" + numberText(entry.score) + "\r\n";
  }
  return bytes;
}

std::vector<ScoreEntry> manyEntries(int count) {
  std::vector<ScoreEntry> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries.push_back({"P" + std::to_string(i + 1), static_cast<float>(10'000 - i)});
  }
  return entries;
}

// The transport under the watch, keeping what each request asked and got.
struct Exchange {
  std::string method;
  std::string unlessTag;
  int status;
};
class Recorder final : public HttpTransport {
 public:
  explicit Recorder(test::FakeDav& dav) : dav_(dav) {}
  HttpResponse send(const HttpRequest& request) override {
    HttpResponse response = dav_.send(request);
    const auto tag = headerValue(request.headers, "If-None-Match");
    exchanges.push_back({request.method, tag ? std::string(*tag) : "", response.status});
    return response;
  }
  void pause(int ms) override { dav_.pause(ms); }
  std::int64_t nowMs() override { return dav_.nowMs(); }
  std::vector<Exchange> exchanges;

 private:
  test::FakeDav& dav_;
};

// A board on the headless machine, its folder in memory.
struct HeadlessBoard {
  HeadlessBoard() : watch(makeFolderWatch(recorder, dav.folder(), kFile, 4'000)) {}

  // Runs the board until `seconds` of virtual time have passed.
  void runFor(double seconds) {
    platform.closeWindowAt(static_cast<std::uint64_t>(seconds * kNsPerS));
    runBoard(kVukerimoSettings, console, *watch, [&](const BoardStatus& s) { told.push_back(s); });
    EXPECT_EQ(looked, scheduled) << "a look at the screen that never came";
  }
  // Runs `action` at a virtual time, while the board waits.
  void at(double seconds, std::function<void()> action) {
    ++scheduled;
    platform.at(static_cast<std::uint64_t>(seconds * kNsPerS), [this, action = std::move(action)] {
      ++looked;
      action();
    });
  }
  const Frame& frame() const { return console.screen.frame(); }
  std::string row(int textRow) const {
    return test::trimmedRight(test::textIn(frame(), textRow, 1, kTextColumns));
  }
  // The rank and name of a window row, as the screen shows them.
  std::string windowRow(int i) const {
    return test::trimmedRight(test::textIn(frame(), i + 6, 20, 24));
  }

  test::FakeDav dav;
  Recorder recorder{dav};
  std::unique_ptr<FolderWatch> watch;
  HeadlessPlatform platform;
  MemoryFileSystem nothing;
  Console console{platform, nothing};
  std::vector<BoardStatus> told;
  int scheduled = 0;
  int looked = 0;
};

// The list step of the game over a file, its screen as it waits for a key.
Frame stepScreen(const std::string& bytes, const CarriedState& last) {
  test::HeadlessGame game;
  game.state = last;
  test::writeFile(game.directory.path() / kFile, bytes);
  Frame shown{};
  game.platform.at(kNsPerS / 10, [&] { shown = game.console.screen.frame(); });
  game.platform.pressAt(kNsPerS / 5, test::keystrokeOf(kEscKey));
  EXPECT_EQ(scoreList(kVukerimoSettings, game.state, game.console), FlowStep::end);
  return shown;
}

Frame boardScreen(const std::string& bytes, const std::vector<ScoreEntry>& highlighted) {
  HeadlessPlatform platform;
  MemoryFileSystem list;
  list.putFile(kFile, bytes);
  Console console(platform, list);
  drawBoardScreen(kVukerimoSettings, console, list, {}, highlighted, 1);
  return console.screen.frame();
}

// Rows 2 to 30 are the list step's screen; row 1 is the title.
void expectStepScreenBelowTitle(const Frame& board, const Frame& step) {
  int differing = 0;
  for (int y = kCellHeight; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      differing += board[y * kScreenWidth + x] != step[y * kScreenWidth + x];
  EXPECT_EQ(differing, 0);
}

TEST(BoardScreen, IsTheGameListScreenWithATitle) {
  const std::string threeEntries = fileOf({{"Aino", 250}, {"Bertta", 180}, {"Cecilia", 95}});
  struct Case {
    const char* what;
    std::string bytes;
    CarriedState last;
    std::vector<ScoreEntry> highlighted;
  };
  const std::vector<Case> cases = {
      {"no entries", "", {}, {}},
      {"three entries", threeEntries, {}, {}},
      {"an arrival highlighted", threeEntries, {false, "Bertta", 180}, {{"Bertta", 180}}},
      {"more than a window", fileOf(manyEntries(40)), {false, "P15", 9'986}, {{"P15", 9'986}}},
      {"a file whose last entry is cut", threeEntries + "Daniel\r\n", {}, {}},
      {"long names cut at the score", fileOf({{std::string(60, 'x'), 3}}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Frame board = boardScreen(c.bytes, c.highlighted);
    expectStepScreenBelowTitle(board, stepScreen(c.bytes, c.last));
    EXPECT_EQ(test::trimmedRight(test::textIn(board, 1, 1, kTextColumns)),
              cp437("                   RIMO VUKE-versio: luokan yhteiset tulokset"));
    EXPECT_EQ(test::cellColourIn(board, 1, 20), kVukerimoSettings.titleColour);
  }
}

TEST(BoardArrivals, AreTheEntriesTheLastListLacked) {
  const std::vector<ScoreEntry> before = {{"A", 30}, {"B", 20}, {"B", 20}, {"C", 10}};
  struct Case {
    const char* what;
    std::vector<ScoreEntry> now;
    std::vector<std::pair<std::string, float>> arrived;  // name, rank
  };
  const std::vector<Case> cases = {
      {"nothing new", before, {}},
      {"one new in the middle",
       {{"A", 30}, {"D", 25}, {"B", 20}, {"B", 20}, {"C", 10}},
       {{"D", 2}}},
      {"a third copy of an entry",
       {{"A", 30}, {"B", 20}, {"B", 20}, {"B", 20}, {"C", 10}},
       {{"B", 4}}},
      {"same name, another score",
       {{"A", 30}, {"A", 29}, {"B", 20}, {"B", 20}, {"C", 10}},
       {{"A", 2}}},
      {"entries gone, none new", {{"A", 30}}, {}},
      {"a list replaced", {{"X", 5}, {"Y", 4}}, {{"X", 1}, {"Y", 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, float>> arrived;
    for (const RankedEntry& entry : arrivalsOf(before, c.now))
      arrived.push_back({entry.entry.name, entry.rank});
    EXPECT_EQ(arrived, c.arrived);
  }
}

TEST(BoardPaging, TurnsWholeWindowsAndGoesBackToTheTop) {
  // firstRank, entries: the next page's first rank.
  const std::vector<std::array<float, 3>> pages = {{1, 15, 1},   {1, 16, 2},      {2, 16, 1},
                                                   {1, 40, 16},  {16, 40, 26},    {26, 40, 1},
                                                   {1, 200, 16}, {181, 200, 186}, {186, 200, 1}};
  for (const auto& [first, count, next] : pages) {
    EXPECT_EQ(nextPageRank(first, count), next) << first << " of " << count;
  }
  EXPECT_EQ(pageHundredths(15), 0);
  EXPECT_EQ(pageHundredths(16), 1'000);
  EXPECT_EQ(pageHundredths(200), 350);
  EXPECT_EQ(pageHundredths(100'000), 350);
  // rank, firstRank, entries: the window's first rank to show it.
  const std::vector<std::array<float, 4>> views = {
      {5, 1, 40, 1}, {15, 1, 40, 1}, {16, 1, 40, 2}, {3, 16, 40, 3}, {40, 1, 40, 26}};
  for (const auto& [rank, first, count, shown] : views) {
    EXPECT_EQ(rankInView(rank, first, count), shown) << rank << " from " << first;
  }
}

TEST(BoardKeys, ScrollAsTheGameAndByWindows) {
  const KeyValue pageUp = KeyValue::extended(73);
  const KeyValue pageDown = KeyValue::extended(81);
  const KeyValue home = KeyValue::extended(71);
  const KeyValue end = KeyValue::extended(79);
  struct Case {
    KeyValue key;
    float first, count;
    std::optional<float> shown;
  };
  const std::vector<Case> cases = {{kDownKey, 1, 40, 2},
                                   {kDownKey, 26, 40, 26},
                                   {kUpKey, 1, 40, 1},
                                   {kUpKey, 5, 40, 4},
                                   {pageDown, 1, 40, 16},
                                   {pageDown, 20, 40, 26},
                                   {pageUp, 20, 40, 5},
                                   {pageUp, 5, 40, 1},
                                   {home, 20, 40, 1},
                                   {end, 1, 40, 26},
                                   {end, 1, 3, 1},
                                   {kEnterKey, 1, 40, std::nullopt},
                                   {kEscKey, 1, 40, std::nullopt},
                                   {kSpaceKey, 1, 40, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(boardKeyRank(c.key, c.first, c.count), c.shown) << c.first << " of " << c.count;
  }
}

TEST(Board, ShowsArrivalsWithinALookHighlightedUntilOthersCome) {
  HeadlessBoard board;
  const double look = kBoardLookHundredths / 100.0 + 0.1;
  const auto colour = [&](int windowRow) {
    return test::cellColourIn(board.frame(), windowRow + 6, 24);
  };
  board.dav.files[kFile] = fileOf({{"Aino", 250}, {"Cecilia", 95}});
  board.at(1, [&] {
    EXPECT_EQ(board.windowRow(1), " 1. Aino");
    EXPECT_EQ(colour(1), kYellow);
  });
  board.at(10, [&] {
    board.dav.files[kFile] = fileOf({{"Aino", 250}, {"Bertta", 180}, {"Cecilia", 95}});
  });
  board.at(10 + look, [&] {
    EXPECT_EQ(board.windowRow(2), " 2. Bertta");
    EXPECT_EQ(colour(2), kLightGreen);
    EXPECT_EQ(colour(1), kYellow);
    EXPECT_EQ(colour(3), kYellow);
  });
  // Two in one look, then one more.
  board.at(100, [&] {
    board.dav.files[kFile] =
        fileOf({{"Aino", 250}, {"Bertta", 180}, {"Eeva", 150}, {"Cecilia", 95}, {"Fanni", 3}});
  });
  board.at(100 + look, [&] {
    EXPECT_EQ(colour(2), kYellow);
    EXPECT_EQ(colour(3), kLightGreen);
    EXPECT_EQ(colour(5), kLightGreen);
    board.dav.files[kFile] = fileOf(
        {{"Aino", 250}, {"Bertta", 180}, {"Eeva", 150}, {"Cecilia", 95}, {"Fanni", 3}, {"Gia", 2}});
  });
  board.at(100 + 2 * look, [&] {
    EXPECT_EQ(colour(3), kYellow);
    EXPECT_EQ(colour(5), kYellow);
    EXPECT_EQ(colour(6), kLightGreen);
    // A list replaced by hand (entries gone) brings no arrivals.
    board.dav.files[kFile] = fileOf({{"Aino", 250}, {"Daniel", 120}});
  });
  board.at(100 + 3 * look, [&] {
    EXPECT_EQ(board.windowRow(2), " 2. Daniel");
    EXPECT_EQ(colour(2), kYellow);
  });
  board.runFor(120);
}

TEST(Board, AsksOnlyConditionallyWhileNothingChanges) {
  HeadlessBoard board;
  board.dav.files[kFile] = fileOf({{"Aino", 250}});
  board.runFor(60);
  const std::vector<Exchange>& seen = board.recorder.exchanges;
  ASSERT_GE(seen.size(), 3U);
  // The first read and its confirmation, then one 304 per look.
  EXPECT_EQ(seen[0].status, 200);
  EXPECT_EQ(seen[0].unlessTag, "");
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_NE(seen[i].unlessTag, "");
    EXPECT_EQ(seen[i].status, 304);
  }
  EXPECT_NEAR(static_cast<double>(seen.size()), 60.0 / (kBoardLookHundredths / 100.0) + 1, 2);
}

TEST(Board, PagesALongListByItselfAndKeysTakeOver) {
  HeadlessBoard board;
  board.dav.files[kFile] = fileOf(manyEntries(200));
  std::vector<std::string> firstRows;
  for (int s = 1; s <= 60; ++s) board.at(s, [&] { firstRows.push_back(board.windowRow(1)); });
  board.runFor(61);
  // Rank 186 opens the last window within 46 s, then the top comes back.
  const auto last = std::find(firstRows.begin(), firstRows.end(), " 186. P186");
  ASSERT_NE(last, firstRows.end());
  EXPECT_LE(last - firstRows.begin() + 1, 46);
  EXPECT_NE(std::find(last, firstRows.end(), " 1. P1"), firstRows.end());

  HeadlessBoard held;
  held.dav.files[kFile] = fileOf(manyEntries(200));
  held.platform.pressAt(kNsPerS, extendedKey(kScanDown));
  held.platform.pressAt(kNsPerS + kNsPerMs, extendedKey(kScanDown));
  held.at(2, [&] { EXPECT_EQ(held.windowRow(1), " 3. P3"); });
  // Held for 30 s after the last key, then paged again.
  held.at(30, [&] { EXPECT_EQ(held.windowRow(1), " 3. P3"); });
  held.at(36, [&] { EXPECT_NE(held.windowRow(1), " 3. P3"); });
  held.runFor(37);
}

TEST(Board, KeepsTheLastListWithANoteWhileTheFolderCannotBeReadAndRecovers) {
  HeadlessBoard board;
  board.dav.files[kFile] = fileOf({{"Aino", 250}});
  board.at(10, [&] { board.dav.faults["GET"] = {0}; });
  board.at(15, [&] {
    EXPECT_EQ(board.windowRow(1), " 1. Aino");
    EXPECT_EQ(board.row(24), "    Luokan kansiota ei saada nyt luettua.");
    EXPECT_EQ(board.row(25), cp437("    Tämä on lista sellaisena kuin se luettiin klo 12.00.08."));
  });
  board.at(20, [&] {
    board.dav.faults.clear();
    board.dav.files[kFile] = fileOf({{"Aino", 250}, {"Bertta", 180}});
  });
  board.at(23, [&] {
    EXPECT_EQ(board.row(24), "");
    EXPECT_EQ(board.windowRow(2), " 2. Bertta");
  });
  board.runFor(24);
  ASSERT_GE(board.told.size(), 3U);
  EXPECT_TRUE(board.told.front().readable);
  EXPECT_FALSE(board.told[1].readable);
  EXPECT_EQ(board.told[1].readAtHundredths, 12 * 360'000 + 800);
  EXPECT_TRUE(board.told.back().readable);
}

TEST(FolderWatch, NeverGivesAPartOfAFileMetInARename) {
  test::FakeDav dav;
  const std::string before = fileOf({{"Aino", 250}});
  const std::string after = fileOf({{"Aino", 250}, {"Bertta", 180}, {"Cecilia", 95}});
  // The first answer: the old file's tag over the start of the new one.
  class Torn final : public HttpTransport {
   public:
    Torn(test::FakeDav& dav, std::string part, std::string whole)
        : dav_(dav), part_(std::move(part)), whole_(std::move(whole)) {}
    HttpResponse send(const HttpRequest& request) override {
      HttpResponse response = dav_.send(request);
      if (!torn_ && response.status == 200) {
        torn_ = true;
        response.body = part_;
        for (auto& [name, value] : dav_.files) value = whole_;
      }
      return response;
    }
    void pause(int ms) override { dav_.pause(ms); }
    std::int64_t nowMs() override { return dav_.nowMs(); }

   private:
    test::FakeDav& dav_;
    std::string part_;
    std::string whole_;
    bool torn_ = false;
  } torn(dav, after.substr(0, before.size()), after);
  dav.files[kFile] = before;
  const std::unique_ptr<FolderWatch> watch = makeFolderWatch(torn, dav.folder(), kFile, 1'000);
  const FolderLook first = watch->look();
  EXPECT_EQ(first.kind, FolderLook::Kind::changed);
  EXPECT_EQ(first.bytes, after);
  EXPECT_EQ(watch->look().kind, FolderLook::Kind::unchanged);
}

TEST(FolderWatch, SaysWhatAFolderAnswers) {
  test::FakeDav dav;
  const std::unique_ptr<FolderWatch> watch = makeFolderWatch(dav, dav.folder(), kFile, 1'000);
  // No file yet: an empty list, once.
  EXPECT_EQ(watch->look().kind, FolderLook::Kind::changed);
  EXPECT_EQ(watch->look().kind, FolderLook::Kind::unchanged);
  dav.files[kFile] = fileOf({{"Aino", 250}});
  FolderLook seen = watch->look();
  EXPECT_EQ(seen.kind, FolderLook::Kind::changed);
  EXPECT_EQ(seen.bytes, dav.files[kFile]);
  for (const int status : {0, 401, 403, 500}) {
    dav.faults["GET"] = {status, false, 1};
    seen = watch->look();
    EXPECT_EQ(seen.kind, FolderLook::Kind::unreadable) << status;
    EXPECT_EQ(seen.why.find("class.example"), std::string::npos) << seen.why;
  }
  dav.faults["GET"] = {0, true, 1};
  dav.files[kFile] += fileOf({{"Bertta", 1}});
  EXPECT_EQ(watch->look().kind, FolderLook::Kind::unreadable) << "a body cut off";
  EXPECT_EQ(watch->look().kind, FolderLook::Kind::changed);
  dav.files.erase(kFile);
  seen = watch->look();
  EXPECT_EQ(seen.kind, FolderLook::Kind::changed);
  EXPECT_EQ(seen.bytes, "");
}

}  // namespace
}  // namespace rimo
