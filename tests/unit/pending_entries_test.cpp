// A save that fails keeps its result on the player's side, and the next save
// that succeeds stores it in its place, once; a save kept waiting shows it
// and gives up when the program is to end.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/code_page.h"
#include "game/flow.h"
#include "game/score_file/score_file.h"
#include "game/shared_scores.h"
#include "platform/headless/headless_platform.h"
#include "support/faulty_file_system.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::FaultyFileSystem;
using test::FileCall;
using test::MemoryDisk;

const std::string kScoreFile = "rimo.dat";
const std::string kPending = "rimo.dat.kept";
// Kept by versions that knew no lists.
const std::string kOlderPending = "rimo.dat.pending";

// Kept results for the list at `list`, in the kept file's bytes.
std::string keptFor(const std::string& list, const std::string& entries) {
  std::string bytes;
  for (std::size_t at = 0; at < entries.size();) {
    const std::size_t nameEnd = entries.find("\r\n", at) + 2;
    const std::size_t scoreEnd = entries.find("\r\n", nameEnd) + 2;
    bytes += list + "\r\n" + entries.substr(at, scoreEnd - at);
    at = scoreEnd;
  }
  return bytes;
}

EditionSettings rimoFile() {
  EditionSettings settings{};
  settings.scoreFileName = kScoreFile;
  return settings;
}

// A shared directory and the player's own files, both in memory.
struct Player {
  explicit Player(std::optional<std::string> scores, const std::string& list = "memory:")
      : shared(list) {
    if (scores) shared.putFile(kScoreFile, *scores);
    shared.setPlayersOwnFiles(&own);
  }
  // The failure's message and place, or "saved".
  std::string save(FileSystem& files, const std::string& name, float score) {
    Console console(platform, files);
    CarriedState state{false, name, score};
    try {
      saveScore(rimoFile(), state, console);
    } catch (const Failure& failure) {
      return std::string(failure.what()) + " in " + failure.where();
    }
    return "saved";
  }
  std::string save(const std::string& name, float score) { return save(shared, name, score); }

  HeadlessPlatform platform;
  MemoryDisk shared;
  MemoryDisk own;
};

TEST(PendingEntries, AFailedSaveKeepsTheResultAndTheNextStoresItInItsPlaceOnce) {
  Player player("A\r\n 9 \r\nB\r\n 5 \r\n");
  FaultyFileSystem full(player.shared);
  full.failCall(FileCall::write, 1, FailureNumber::diskFull);
  const std::string kept = player.save(full, "K", 7);
  EXPECT_EQ(kept, "Disk full in saveScore (write rimo.dat.save-1.tmp; kept for the next save)");
  EXPECT_EQ(player.shared.file(kScoreFile), "A\r\n 9 \r\nB\r\n 5 \r\n");
  EXPECT_EQ(player.own.file(kPending), keptFor("memory:", "K\r\n 7 \r\n"));
  // Two failures in a row keep both, oldest first.
  FaultyFileSystem stillFull(player.shared);
  stillFull.failCall(FileCall::renameOver, 1, FailureNumber::permissionDenied);
  EXPECT_NE(player.save(stillFull, "L", 5), "saved");
  EXPECT_EQ(player.own.file(kPending), keptFor("memory:", "K\r\n 7 \r\nL\r\n 5 \r\n"));
  // Each in its place by score; L, kept earlier, in front of the new 5.
  EXPECT_EQ(player.save("N", 5), "saved");
  EXPECT_EQ(player.shared.file(kScoreFile),
            "A\r\n 9 \r\nK\r\n 7 \r\nB\r\n 5 \r\nL\r\n 5 \r\nN\r\n 5 \r\n");
  EXPECT_EQ(player.own.file(kPending), std::nullopt);
  // Once: the next save stores its own entry alone.
  EXPECT_EQ(player.save("O", 1), "saved");
  EXPECT_EQ(player.shared.file(kScoreFile),
            "A\r\n 9 \r\nK\r\n 7 \r\nB\r\n 5 \r\nL\r\n 5 \r\nN\r\n 5 \r\nO\r\n 1 \r\n");
}

TEST(PendingEntries, AFirstSaveStoresTheKeptEntriesTooAndAFailedOneKeepsThem) {
  Player player(std::nullopt);
  player.own.putFile(kPending, keptFor("memory:", "K\r\n 3 \r\n\"Q, R\"\r\n 8 \r\n"));
  FaultyFileSystem failing(player.shared);
  failing.failCall(FileCall::sync, 1, FailureNumber::deviceIoError);
  EXPECT_NE(player.save(failing, "N", 5), "saved");
  EXPECT_EQ(player.shared.file(kScoreFile), std::nullopt);
  EXPECT_EQ(player.own.file(kPending),
            keptFor("memory:", "K\r\n 3 \r\n\"Q, R\"\r\n 8 \r\nN\r\n 5 \r\n"));
  EXPECT_EQ(player.save("M", 4), "saved");
  EXPECT_EQ(player.shared.file(kScoreFile),
            "\"Q, R\"\r\n 8 \r\nN\r\n 5 \r\nM\r\n 4 \r\nK\r\n 3 \r\n");
  EXPECT_EQ(player.own.file(kPending), std::nullopt);
}

TEST(PendingEntries, WithoutOwnFilesOrWhenTheyFailTheMessageSaysNothingWasKept) {
  Player player("A\r\n 9 \r\n");
  player.shared.setPlayersOwnFiles(nullptr);
  FaultyFileSystem full(player.shared);
  full.failCall(FileCall::write, 1, FailureNumber::diskFull);
  EXPECT_EQ(player.save(full, "K", 7), "Disk full in saveScore (write rimo.dat.save-1.tmp)");
  FaultyFileSystem ownFull(player.own);
  ownFull.failCall(FileCall::write, 1, FailureNumber::diskFull, true);
  player.shared.setPlayersOwnFiles(&ownFull);
  FaultyFileSystem fullAgain(player.shared);
  fullAgain.failCall(FileCall::write, 1, FailureNumber::diskFull);
  EXPECT_EQ(player.save(fullAgain, "K", 7), "Disk full in saveScore (write rimo.dat.save-2.tmp)");
  EXPECT_EQ(player.own.names(), std::vector<std::string>{});
}

TEST(PendingEntries, ALockHeldPastTheWaitFailsSayingSoAndShowsTheWaitOnScreen) {
  Player player("A\r\n 9 \r\n");
  std::unique_ptr<SaveLock> held = player.shared.lockForSave(kScoreFile, 0);
  Console console(player.platform, player.shared);
  console.screen.enterGraphicsMode();
  CarriedState state{false, "K", 7};
  try {
    saveScore(rimoFile(), state, console);
    ADD_FAILURE() << "saved past a held lock";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::permissionDenied);
    EXPECT_STREQ(failure.what(), "Another save holds the score file");
    EXPECT_EQ(failure.where(), "saveScore (lock rimo.dat; kept for the next save)");
  }
  EXPECT_EQ(test::textIn(console.screen.frame(), 16, 15, 40),
            "Odota hetki: toinen tallennus on kesken.");
  EXPECT_EQ(test::cellColourIn(console.screen.frame(), 16, 15), 7) << "in light grey";
  const ScreenDescription& waiting = player.platform.screenDescription();
  EXPECT_EQ(waiting.kind, ScreenKind::saving);
  EXPECT_EQ(waiting.spoken, std::vector<std::string>{"Odota hetki: toinen tallennus on kesken."});
  EXPECT_TRUE(waiting.keys.empty());
  EXPECT_EQ(player.own.file(kPending), keptFor("memory:", "K\r\n 7 \r\n"));
  // Once the holder lets go, the next save stores both.
  held.reset();
  EXPECT_EQ(player.save("N", 8), "saved");
  EXPECT_EQ(player.shared.file(kScoreFile), "A\r\n 9 \r\nN\r\n 8 \r\nK\r\n 7 \r\n");
}

TEST(PendingEntries, AWaitingSaveGivesUpAtOnceWhenTheProgramIsToEnd) {
  Player player("A\r\n 9 \r\n");
  const std::unique_ptr<SaveLock> held = player.shared.lockForSave(kScoreFile, 0);
  player.platform.closeWindowAt(0);
  Console console(player.platform, player.shared);
  CarriedState state{false, "K", 7};
  EXPECT_THROW(saveScore(rimoFile(), state, console), ProgramClosed);
  EXPECT_EQ(player.own.file(kPending), keptFor("memory:", "K\r\n 7 \r\n")) << "the result is kept";
  EXPECT_EQ(player.shared.file(kScoreFile), "A\r\n 9 \r\n");
}

// Esc gives the wait up at once: the result is kept and the list follows;
// keys typed meanwhile stay for it.
TEST(PendingEntries, EscGivesTheWaitUpAndKeepsTheResult) {
  Player player("A\r\n 9 \r\n");
  const std::unique_ptr<SaveLock> held = player.shared.lockForSave(kScoreFile, 0);
  Console console(player.platform, player.shared);
  player.platform.press({'x', 45});
  player.platform.press({kEscCharacter, 1});
  CarriedState state{false, "K", 7};
  EXPECT_EQ(saveScore(rimoFile(), state, console), FlowStep::scoreList);
  EXPECT_EQ(player.own.file(kPending), keptFor("memory:", "K\r\n 7 \r\n"));
  EXPECT_EQ(player.shared.file(kScoreFile), "A\r\n 9 \r\n");
  EXPECT_EQ(console.keyboard.pollKey(), KeyValue::character('x'));
  EXPECT_TRUE(console.keyboard.pollKey().empty()) << "the Esc was not taken";
}

// Each try of the lock takes a second (a slow network drive, say): the wait
// still ends at its bound by the console's clock, not after a hundred tries.
class SlowTries final : public MemoryDisk {
 public:
  explicit SlowTries(HeadlessPlatform& platform) : platform_(platform) {}
  std::unique_ptr<SaveLock> lockForSave(const std::string& name, int timeoutMs) override {
    if (timeoutMs > 0) platform_.sleepUntil(platform_.nowNs() + 1'000'000'000);
    return MemoryDisk::lockForSave(name, timeoutMs);
  }

 private:
  HeadlessPlatform& platform_;
};

TEST(PendingEntries, TheWaitEndsAtItsBoundInTimeHoweverLongEachTryTakes) {
  Player player("A\r\n 9 \r\n");
  SlowTries slow(player.platform);
  slow.putFile(kScoreFile, "A\r\n 9 \r\n");
  slow.setPlayersOwnFiles(&player.own);
  const std::unique_ptr<SaveLock> held = slow.lockForSave(kScoreFile, 0);
  EXPECT_EQ(
      player.save(slow, "K", 7),
      "Another save holds the score file in saveScore (lock rimo.dat; kept for the next save)");
  EXPECT_LE(player.platform.nowNs(), (kSaveLockTimeoutMs + 1'200) * 1'000'000ULL);
  EXPECT_GE(player.platform.nowNs(), kSaveLockTimeoutMs * 1'000'000ULL);
}

TEST(PendingEntries, ASaveThatDoesNotWaitShowsNothingOfItsOwn) {
  Player player("A\r\n 9 \r\n");
  Console console(player.platform, player.shared);
  console.screen.enterGraphicsMode();
  const Frame before = console.screen.frame();
  CarriedState state{false, "K", 7};
  EXPECT_EQ(saveScore(rimoFile(), state, console), FlowStep::scoreList);
  EXPECT_TRUE(console.screen.frame() == before);
  EXPECT_EQ(player.platform.descriptionsGiven(), 0);
}

// Two lists and one player: a result kept for list A waits for a save into
// A, whatever is saved into B meanwhile, and only A's list says it waits.
TEST(PendingEntries, AResultKeptForOneListIsStoredOnlyByASaveIntoThatList) {
  Player a("A\r\n 9 \r\n", "file:///srv/a");
  MemoryDisk b("file:///srv/b");
  b.setPlayersOwnFiles(&a.own);
  FaultyFileSystem refused(a.shared);
  refused.failCall(FileCall::renameOver, 1, FailureNumber::permissionDenied);
  EXPECT_NE(a.save(refused, "K", 7), "saved");
  Console onA(a.platform, a.shared);
  Console onB(a.platform, b);
  const std::string waits =
      cp437("Tuloksesi ei ole vielä tällä listalla: se tallennetaan myöhemmin.");
  EXPECT_EQ(listSourceOf(kScoreFile, onA).notes, std::vector<std::string>{waits});
  EXPECT_EQ(listSourceOf(kScoreFile, onB).notes, std::vector<std::string>{});
  EXPECT_EQ(a.save(b, "N", 5), "saved");
  EXPECT_EQ(b.file(kScoreFile), "N\r\n 5 \r\n") << "B holds only its own";
  EXPECT_EQ(a.own.file(kPending), keptFor("file:///srv/a", "K\r\n 7 \r\n"));
  // B's own failure is kept beside A's, and each goes to its own list.
  FaultyFileSystem refusedB(b);
  refusedB.failCall(FileCall::renameOver, 1, FailureNumber::permissionDenied);
  EXPECT_NE(a.save(refusedB, "L", 3), "saved");
  EXPECT_EQ(a.save("M", 8), "saved");
  EXPECT_EQ(a.shared.file(kScoreFile), "A\r\n 9 \r\nM\r\n 8 \r\nK\r\n 7 \r\n");
  EXPECT_EQ(a.own.file(kPending), keptFor("file:///srv/b", "L\r\n 3 \r\n"));
  EXPECT_EQ(listSourceOf(kScoreFile, onA).notes, std::vector<std::string>{});
  EXPECT_EQ(listSourceOf(kScoreFile, onB).notes, std::vector<std::string>{waits});
  EXPECT_EQ(a.save(b, "O", 1), "saved");
  EXPECT_EQ(b.file(kScoreFile), "N\r\n 5 \r\nL\r\n 3 \r\nO\r\n 1 \r\n");
  EXPECT_EQ(a.own.file(kPending), std::nullopt);
}

// Entries an earlier version kept carry no list: the first save stores
// them, wherever it goes, as that version would have, and once.
TEST(PendingEntries, EntriesKeptByAnEarlierVersionGoWithTheFirstSaveOnce) {
  Player player("A\r\n 9 \r\n", "file:///srv/a");
  player.own.putFile(kOlderPending, "K\r\n 5 \r\nQ\r\n 1 \r\n");
  player.own.putFile(kPending, keptFor("file:///srv/b", "B\r\n 4 \r\n") +
                                   keptFor("file:///srv/a", "L\r\n 5 \r\n"));
  Console console(player.platform, player.shared);
  EXPECT_EQ(listSourceOf(kScoreFile, console).notes.size(), 1u);
  EXPECT_EQ(player.save("N", 5), "saved");
  // Of equal scores the one kept earlier first: the older file's, then the
  // kept file's, then the new one.
  EXPECT_EQ(player.shared.file(kScoreFile),
            "A\r\n 9 \r\nK\r\n 5 \r\nL\r\n 5 \r\nN\r\n 5 \r\nQ\r\n 1 \r\n");
  EXPECT_EQ(player.own.file(kOlderPending), std::nullopt);
  EXPECT_EQ(player.own.file(kPending), keptFor("file:///srv/b", "B\r\n 4 \r\n"));
  EXPECT_EQ(player.save("O", 2), "saved");
  EXPECT_EQ(player.shared.file(kScoreFile),
            "A\r\n 9 \r\nK\r\n 5 \r\nL\r\n 5 \r\nN\r\n 5 \r\nO\r\n 2 \r\nQ\r\n 1 \r\n");
}

// Asked whether to go on about every slice of the wait, and no longer once
// told not to.
TEST(PendingEntries, TheWaitAsksBetweenSlicesAndStopsWhenToldTo) {
  MemoryDisk memory;
  memory.putFile(kScoreFile, "A\r\n 9 \r\n");
  const std::unique_ptr<SaveLock> held = memory.lockForSave(kScoreFile, 0);
  int asked = 0;
  int firsts = 0;
  SaveOptions options;
  options.stillWaiting = [&](bool first) {
    firsts += first ? 1 : 0;
    return ++asked < 3;
  };
  EXPECT_THROW(insertScore(memory, kScoreFile, {"K", 7}, options), SaveLockBusy);
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(firsts, 1);
  asked = 0;
  options.stillWaiting = [&](bool) { return ++asked > 0; };
  EXPECT_THROW(insertScore(memory, kScoreFile, {"K", 7}, options), SaveLockBusy);
  EXPECT_EQ(asked, kSaveLockTimeoutMs / kSaveLockSliceMs);
}

}  // namespace
}  // namespace rimo
