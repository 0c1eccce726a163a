// The save into a shared WebDAV folder and the list's reading of it, over a
// folder in memory that answers as Apache's does: the requests made, what a
// failed save keeps and sends later, the lock wait, a server without locks;
// and the protocol's parsing of what a server answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "classroom/fake_dav.h"
#include "console/code_page.h"
#include "console/console.h"
#include "console/temporary_name.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "files/webdav/fallback_log.h"
#include "files/webdav/shared_setting.h"
#include "files/webdav/webdav_file_system.h"
#include "files/webdav/webdav_protocol.h"
#include "game/flow.h"
#include "game/shared_scores.h"
#include "platform/headless/headless_platform.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/posix_internals.h"
#include "support/scoped_environment.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

const std::string kFile = "rimo.dat";
const std::string kPending = "rimo.dat.kept";

// One player's machine with the shared folder set; what it tells an
// administrator is kept in `said`.
struct SharedMachine {
  explicit SharedMachine(test::FakeDav& dav, std::uint64_t seed = 1, int requestTimeoutMs = 1'000)
      : own(makeDirectoryFileSystem(directory.path())),
        shared(makeWebDavFileSystem(dav, optionsFor(dav, seed, requestTimeoutMs))),
        console(platform, *shared) {}

  WebDavOptions optionsFor(test::FakeDav& dav, std::uint64_t seed, int requestTimeoutMs) {
    WebDavOptions options{dav.folder(), 5, requestTimeoutMs, own.get()};
    options.jitterSeed = seed;
    options.reportFallback = [this](const std::string& why) { said.push_back(why); };
    return options;
  }

  void save(const std::string& name, float score) {
    CarriedState state{false, name, score};
    saveScore(kRimoSettings, state, console);
  }
  std::string ownFile(const std::string& name) const {
    return test::contentOf(directory.path() / name);
  }
  bool ownExists(const std::string& name) const {
    return std::filesystem::exists(directory.path() / name);
  }

  std::vector<std::string> said;
  test::TempDirectory directory;
  HeadlessPlatform platform;
  std::unique_ptr<FileSystem> own;
  std::unique_ptr<FileSystem> shared;
  Console console;
};

std::string fileOf(const std::vector<ScoreEntry>& entries) { return test::fileBytesOf(entries); }

// Results kept for the class's folder, each behind the folder's address.
std::string keptFor(test::FakeDav& dav, const std::vector<ScoreEntry>& entries) {
  std::string bytes;
  for (const ScoreEntry& entry : entries)
    bytes += folderAddress(dav.folder()) + "\r\n" + fileOf({entry});
  return bytes;
}

TEST(WebDavSave, LocksReadsPutsAndUnlocksTheScoreFile) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  machine.save("AAA", 57);
  machine.save("BB", 60);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"BB", 60}, {"AAA", 57}}));
  EXPECT_EQ(dav.files.size(), 1U);
  // The PUT confirmed by reading back its end.
  const std::vector<std::string> oneSave = {"LOCK rimo.dat", "GET rimo.dat", "PUT rimo.dat",
                                            "GET rimo.dat", "UNLOCK rimo.dat"};
  EXPECT_EQ(std::vector(dav.log.end() - 5, dav.log.end()), oneSave);
  EXPECT_EQ(dav.log.size(), 10U);
  EXPECT_FALSE(machine.ownExists(kFile));
  EXPECT_FALSE(machine.ownExists(kPending));
}

TEST(WebDavSave, ThroughATemporaryNameAndAMoveWhereThePutIsNotKnownAtomic) {
  test::FakeDav dav;
  dav.server = "Caddy";
  SharedMachine machine(dav);
  machine.save("AAA", 57);
  machine.save("BB", 60);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"BB", 60}, {"AAA", 57}}));
  ASSERT_EQ(dav.files.size(), 1U) << "a temporary file stayed";
  ASSERT_GE(dav.log.size(), 5U);
  // A server not known to keep its locks is asked, once a run, for a second
  // lock on the file the save holds: it must refuse.
  EXPECT_EQ(std::vector(dav.log.begin(), dav.log.begin() + 2),
            (std::vector<std::string>{"LOCK rimo.dat", "LOCK rimo.dat"}));
  EXPECT_EQ(dav.count("LOCK rimo.dat"), 3);
  const std::string put = dav.log[dav.log.size() - 4];
  EXPECT_TRUE(put.starts_with("PUT ") && isTemporaryNameOf(put.substr(4), "rimo.dat")) << put;
  EXPECT_EQ(dav.log[dav.log.size() - 3], "MOVE " + put.substr(4));
}

struct FailedAnswer {
  std::string method;
  test::FakeDav::Fault fault;
};

// Every answer that fails a save: the result is kept in the player's own
// list and pending, the shared file stays, and the next save that gets
// through stores it once, beside the new one.
TEST(WebDavSave, AFailedAnswerKeepsTheResultAndTheNextSaveSendsIt) {
  const std::vector<FailedAnswer> answers = {
      {"LOCK", {401}}, {"LOCK", {403}}, {"LOCK", {404}}, {"LOCK", {409}},    {"LOCK", {423}},
      {"LOCK", {500}}, {"LOCK", {503}}, {"LOCK", {507}}, {"LOCK", {0}},      {"GET", {401}},
      {"GET", {403}},  {"GET", {500}},  {"GET", {0}},    {"GET", {0, true}}, {"PUT", {401}},
      {"PUT", {403}},  {"PUT", {404}},  {"PUT", {409}},  {"PUT", {423}},     {"PUT", {500}},
      {"PUT", {502}},  {"PUT", {507}},  {"PUT", {0}},
  };
  for (const FailedAnswer& answer : answers) {
    SCOPED_TRACE(answer.method + " " + std::to_string(answer.fault.status) +
                 (answer.fault.cutOff ? " cut off" : ""));
    test::FakeDav dav;
    dav.files[kFile] = fileOf({{"OLD", 50}});
    SharedMachine machine(dav);
    const std::int64_t start = dav.nowMs();
    dav.faults[answer.method] = answer.fault;
    machine.save("NEW", 70);
    EXPECT_LE(dav.nowMs() - start, kSaveLockTimeoutMs) << "the save was not bounded";
    EXPECT_EQ(dav.files.at(kFile), fileOf({{"OLD", 50}}));
    EXPECT_EQ(machine.ownFile(kFile), fileOf({{"NEW", 70}}));
    EXPECT_EQ(machine.ownFile(kPending), keptFor(dav, {{"NEW", 70}}));
    const ListSource shown = listSourceOf(kFile, machine.console);
    EXPECT_EQ(shown.notes.back(),
              cp437("Tuloksesi ei ole vielä luokan listalla: se lähetetään myöhemmin."));
    // The save's, once; the list that cannot read the file then says its own.
    ASSERT_FALSE(machine.said.empty());
    EXPECT_EQ(std::count_if(machine.said.begin(), machine.said.end(),
                            [](const std::string& line) { return line.starts_with("A save"); }),
              1)
        << testing::PrintToString(machine.said);
    const std::string cause = answer.fault.cutOff ? "answer cut off"
                              : answer.fault.status == 0
                                  ? "failed: Timeout was reached"
                                  : "answered " + std::to_string(answer.fault.status);
    EXPECT_NE(
        machine.said[0].find(answer.method + " https://class.example/scores/rimo.dat " + cause),
        std::string::npos)
        << machine.said[0];

    dav.faults.clear();
    machine.save("NEXT", 60);
    EXPECT_EQ(dav.files.at(kFile), fileOf({{"NEW", 70}, {"NEXT", 60}, {"OLD", 50}}));
    EXPECT_FALSE(machine.ownExists(kPending));
    EXPECT_EQ(machine.ownFile(kFile), fileOf({{"NEW", 70}}));
    EXPECT_TRUE(listSourceOf(kFile, machine.console).notes.empty());
  }
}

TEST(WebDavSave, PendingResultsGoInTheOrderTheyWereKeptBesideEqualScores) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  dav.faults["LOCK"] = {0};
  machine.save("FIRST", 40);
  machine.save("SECOND", 40);
  dav.faults.clear();
  machine.save("THIRD", 40);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"FIRST", 40}, {"SECOND", 40}, {"THIRD", 40}}));
}

TEST(WebDavSave, WaitsForAnotherSavesLockWithinTheBound) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  dav.lockByOther(kFile, 3);
  const std::int64_t start = dav.nowMs();
  machine.save("AAA", 57);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"AAA", 57}}));
  EXPECT_GE(dav.nowMs() - start, 3'000);
  EXPECT_LT(dav.nowMs() - start, 3'500) << "the back-off waited far past the lock";
  EXPECT_FALSE(machine.ownExists(kPending));
}

TEST(WebDavSave, ALockHeldPastTheBoundKeepsTheResult) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  dav.lockByOther(kFile, 60);
  const std::int64_t start = dav.nowMs();
  machine.save("AAA", 57);
  EXPECT_LE(dav.nowMs() - start, kSaveLockTimeoutMs);
  EXPECT_GE(dav.nowMs() - start, kSaveLockTimeoutMs / 2);
  EXPECT_FALSE(dav.files.contains(kFile));
  EXPECT_EQ(machine.ownFile(kPending), keptFor(dav, {{"AAA", 57}}));
}

TEST(WebDavSave, AServerWithoutLocksSavesUnlockedAndIsSaidOnce) {
  test::FakeDav dav;
  dav.locksSupported = false;
  SharedMachine machine(dav);
  machine.save("AAA", 57);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"AAA", 57}}));
  const std::string said =
      cp437("Luokan kansion palvelin ei lukitse tiedostoja tallennuksen ajaksi.");
  EXPECT_EQ(listSourceOf(kFile, machine.console).notes, std::vector{said});
  machine.save("BB", 50);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"AAA", 57}, {"BB", 50}}));
  EXPECT_TRUE(listSourceOf(kFile, machine.console).notes.empty());
}

TEST(WebDavList, ShowsTheOwnFileAndSaysSoWhenTheSharedOneCannotBeRead) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  EXPECT_EQ(listSourceOf(kFile, machine.console).files, machine.shared.get())
      << "a folder with no file yet is an empty class list";
  dav.faults["GET"] = {503};
  const ListSource source = listSourceOf(kFile, machine.console);
  EXPECT_EQ(source.files, machine.own.get());
  EXPECT_EQ(
      source.notes,
      std::vector{cp437("Luokan listaa ei saatu luettua: tässä ovat tämän koneen tulokset.")});
}

TEST(WebDavList, AScoreFileOverTheCapIsNotRead) {
  test::FakeDav dav;
  dav.files[kFile] = std::string(kMaxSharedFileBytes + 1, 'A');
  SharedMachine machine(dav);
  EXPECT_THROW(machine.shared->openForReading(kFile), Failure);
}

// Waits bounded in time: every answer of the server takes `answerMs`, the
// lock is another's all along, and the wait still ends at its bound by the
// game's own clock.
TEST(WebDavWait, EndsAtItsBoundHoweverLongEachAnswerTakes) {
  for (const int answerMs : {0, 1'000, 3'000, 9'000}) {
    SCOPED_TRACE(answerMs);
    test::FakeDav dav;
    SharedMachine machine(dav, 1, 10'000);
    dav.shareClock(machine.platform);
    dav.lockByOther(kFile, 600);
    dav.answerMs = answerMs;
    const std::uint64_t startNs = machine.platform.nowNs();
    machine.save("AAA", 57);
    const std::uint64_t waitedMs = (machine.platform.nowNs() - startNs) / 1'000'000;
    EXPECT_LE(waitedMs, kSaveLockTimeoutMs + 100U);
    EXPECT_GE(waitedMs, kSaveLockTimeoutMs - 600U);
    EXPECT_EQ(machine.ownFile(kPending), keptFor(dav, {{"AAA", 57}}));
    ASSERT_EQ(machine.said.size(), 1U);
    EXPECT_NE(
        machine.said[0].find("LOCK https://class.example/scores/rimo.dat answered 423 Locked"),
        std::string::npos)
        << machine.said[0];
  }
}

// The pauses grow to a ceiling: past the first second a waiting player
// knocks at most three times a second.
TEST(WebDavWait, KnocksAtMostThreeTimesASecondOnceThePausesHaveGrown) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  dav.shareClock(machine.platform);
  dav.lockByOther(kFile, 600);
  machine.save("AAA", 57);
  std::vector<std::int64_t> locks;
  for (std::size_t i = 0; i < dav.log.size(); ++i) {
    if (dav.log[i] == "LOCK rimo.dat") locks.push_back(dav.logMs[i]);
  }
  ASSERT_GT(locks.size(), 10U);
  for (std::size_t i = 0; i + 3 < locks.size(); ++i) {
    if (locks[i] - locks.front() < 1'000) continue;
    EXPECT_GE(locks[i + 3] - locks[i], 1'000) << "four knocks within a second, from knock " << i;
  }
}

std::vector<std::int64_t> lockTimesWithSeed(std::uint64_t seed) {
  test::FakeDav dav;
  SharedMachine machine(dav, seed);
  dav.shareClock(machine.platform);
  dav.lockByOther(kFile, 600);
  machine.save("AAA", 57);
  return dav.logMs;
}

// Players kept waiting together drift apart, each by its machine's seed;
// one seed gives the same knocks again, so that a headless replay repeats.
TEST(WebDavWait, ThePausesAreSpreadBySeedAndRepeatWithIt) {
  EXPECT_EQ(lockTimesWithSeed(7), lockTimesWithSeed(7));
  EXPECT_NE(lockTimesWithSeed(7), lockTimesWithSeed(8));
}

// Esc and a closed window end the wait at once, also in the middle of a slow
// answer; the result is kept and the list shown (Esc) or the program ends.
TEST(WebDavWait, EscOrAClosedWindowEndsItAtOnce) {
  constexpr std::uint64_t kAtNs = 2'000'000'000;
  for (const int answerMs : {0, 1'500}) {
    for (const bool close : {false, true}) {
      SCOPED_TRACE(std::to_string(answerMs) + (close ? " close" : " Esc"));
      test::FakeDav dav;
      dav.files[kFile] = fileOf({{"OLD", 50}});
      SharedMachine machine(dav, 1, 10'000);
      dav.shareClock(machine.platform);
      dav.lockByOther(kFile, 600);
      dav.answerMs = answerMs;
      if (close) {
        machine.platform.closeWindowAt(kAtNs);
      } else {
        machine.platform.pressAt(kAtNs, {kEscCharacter, 1});
      }
      CarriedState state{false, "AAA", 57};
      if (close) {
        EXPECT_THROW(saveScore(kRimoSettings, state, machine.console), ProgramClosed);
      } else {
        EXPECT_EQ(saveScore(kRimoSettings, state, machine.console), FlowStep::scoreList);
      }
      EXPECT_LE(machine.platform.nowNs(), kAtNs + 120'000'000) << "the wait went on";
      EXPECT_EQ(machine.ownFile(kPending), keptFor(dav, {{"AAA", 57}}));
      EXPECT_EQ(dav.files.at(kFile), fileOf({{"OLD", 50}}));
    }
  }
}

// A score file the class already has, read by a player who has seen it.
struct ListedFolder {
  ListedFolder() {
    dav.files[kFile] = fileOf({{"OLD", 50}, {"LOW", 10}});
    dav.shareClock(machine.platform);
  }
  // What the list shows, as it reads: where, and the entries read there.
  std::vector<ScoreEntry> shown() {
    const ListSource source = listSourceOf(kFile, machine.console);
    if (source.files != machine.shared.get()) return {};
    auto file = source.files->openForReading(kFile);
    InputFile input(*file, kFile);
    std::vector<ScoreEntry> entries;
    while (!atEnd(input)) entries.push_back(readEntry(input));
    return entries;
  }
  void later() { machine.platform.sleepUntil(machine.platform.nowNs() + 10'000'000'000ULL); }

  test::FakeDav dav;
  SharedMachine machine{dav};
};

int getsDuring(test::FakeDav& dav, const std::function<void()>& action) {
  const int before = dav.count("GET rimo.dat");
  action();
  return dav.count("GET rimo.dat") - before;
}

// Showing the list (where it reads, the count, the window) asks the server
// once when nothing changed, twice at most when it did: once for the new
// file and once to see it unchanged since.
TEST(WebDavList, CostsOneRequestWhenNothingChangedAndTwoWhenItDid) {
  ListedFolder folder;
  CarriedState state{false, "OLD", 50};
  auto showList = [&] {
    folder.machine.platform.press({kEscCharacter, 1});
    EXPECT_EQ(scoreList(kRimoSettings, state, folder.machine.console), FlowStep::end);
  };
  EXPECT_EQ(getsDuring(folder.dav, showList), 2);
  folder.later();
  EXPECT_EQ(getsDuring(folder.dav, showList), 1);
  folder.later();
  folder.dav.files[kFile] = fileOf({{"NEW", 70}});
  EXPECT_EQ(getsDuring(folder.dav, showList), 2);
  EXPECT_EQ(folder.shown(), (std::vector<ScoreEntry>{{"NEW", 70}}));
  folder.later();
  folder.machine.save("MINE", 60);
  EXPECT_EQ(getsDuring(folder.dav, showList), 0) << "the file just saved and read back is known";
}

// chezdav answers If-None-Match with 200 and the same ETag: that is the
// same file, not a file changing under every read.
TEST(WebDavServers, ARepeated200WithTheSameTagIsUnchanged) {
  ListedFolder folder;
  folder.dav.ignoresIfNoneMatch = true;
  EXPECT_EQ(folder.shown(), (std::vector<ScoreEntry>{{"OLD", 50}, {"LOW", 10}}));
  folder.later();
  EXPECT_EQ(getsDuring(folder.dav, [&] { folder.shown(); }), 1);
  folder.machine.save("MINE", 60);
  EXPECT_EQ(folder.dav.files.at(kFile), fileOf({{"MINE", 60}, {"OLD", 50}, {"LOW", 10}}));
  EXPECT_TRUE(folder.machine.said.empty()) << folder.machine.said.front();
}

// SabreDAV refuses a MOVE onto the locked file with 412 and takes a PUT that
// carries the lock's token; the temporary file goes.
TEST(WebDavServers, AMoveRefusedWith412BecomesAPutWithTheLockToken) {
  test::FakeDav dav;
  dav.server = "SabreDAV";
  dav.refusesMoveOntoLocked = true;
  dav.files[kFile] = fileOf({{"OLD", 50}});
  SharedMachine machine(dav);
  machine.save("AAA", 57);
  machine.save("BB", 40);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"AAA", 57}, {"OLD", 50}, {"BB", 40}}));
  EXPECT_EQ(dav.files.size(), 1U) << "a temporary file stayed";
  EXPECT_FALSE(machine.ownExists(kPending));
  EXPECT_EQ(dav.count("PUT rimo.dat"), 2);
  EXPECT_EQ(std::count_if(dav.log.begin(), dav.log.end(),
                          [](const std::string& r) { return r.starts_with("MOVE"); }),
            1)
      << "the second save should put directly";
}

// rclone's MOVE deletes the target first: a read in that window gets 404.
// It is asked again, never shown as an empty list; a window that does not
// close shows the own list with its note, not an empty class list.
TEST(WebDavServers, A404DuringAnothersSaveIsAskedAgain) {
  for (const int window : {1, 3}) {
    SCOPED_TRACE(window);
    ListedFolder folder;
    folder.shown();
    folder.later();
    folder.dav.getsInMoveWindow = window;
    EXPECT_EQ(folder.shown(), (std::vector<ScoreEntry>{{"OLD", 50}, {"LOW", 10}}));
  }
  // A program just started has never seen the file: on a busy server the
  // window may outlast its first pause.
  for (const int window : {1, 2}) {
    SCOPED_TRACE("never seen, window " + std::to_string(window));
    ListedFolder never;
    never.dav.getsInMoveWindow = window;
    EXPECT_NO_THROW(never.machine.shared->openForReading(kFile));
    EXPECT_EQ(never.shown(), (std::vector<ScoreEntry>{{"OLD", 50}, {"LOW", 10}}));
  }
  ListedFolder gone;
  gone.shown();
  gone.later();
  gone.dav.getsInMoveWindow = 100;
  const ListSource source = listSourceOf(kFile, gone.machine.console);
  EXPECT_EQ(source.files, gone.machine.own.get());
  ASSERT_EQ(gone.machine.said.size(), 1U);
  EXPECT_NE(gone.machine.said[0].find("404 Not Found for a file that was there"),
            std::string::npos);
}

// A server that answers every PUT as stored and keeps nothing, or grants
// everyone the same lock: found by the save, said, and the entry kept.
TEST(WebDavServers, AServerThatStoresNothingOrSharesOneLockKeepsTheEntry) {
  for (const bool sharedLock : {false, true}) {
    SCOPED_TRACE(sharedLock ? "shared lock" : "stores nothing");
    test::FakeDav dav;
    dav.files[kFile] = fileOf({{"OLD", 50}});
    dav.storesNothing = !sharedLock;
    dav.sharedFakeLock = sharedLock;
    // Asked of servers not known to keep their locks.
    if (sharedLock) dav.server = "FakeDAV";
    SharedMachine machine(dav);
    machine.save("AAA", 57);
    EXPECT_EQ(machine.ownFile(kPending), keptFor(dav, {{"AAA", 57}}));
    EXPECT_EQ(machine.ownFile(kFile), fileOf({{"AAA", 57}}));
    ASSERT_EQ(machine.said.size(), 1U);
    EXPECT_NE(machine.said[0].find(sharedLock ? "granted a second lock" : "instead of the 22 sent"),
              std::string::npos)
        << machine.said[0];
    machine.save("BB", 40);
    EXPECT_EQ(machine.said.size(), 1U)
        << "the same reason is said once: " << testing::PrintToString(machine.said);
    EXPECT_EQ(machine.ownFile(kPending), keptFor(dav, {{"AAA", 57}, {"BB", 40}}));
  }
}

TEST(WebDavServers, NoLoginReachesWhatIsSaid) {
  test::FakeDav dav("https://me:secret@class.example/scores/?key=k");
  SharedMachine machine(dav);
  dav.faults["LOCK"] = {500};
  machine.save("AAA", 57);
  ASSERT_EQ(machine.said.size(), 1U);
  EXPECT_EQ(machine.said[0].find("secret"), std::string::npos) << machine.said[0];
  EXPECT_EQ(machine.said[0].find("key="), std::string::npos) << machine.said[0];
  EXPECT_NE(machine.said[0].find("https://class.example/scores/"), std::string::npos);
}

// The school's own authority, as the curl program takes it from the
// environment, else from the setting; the last line of the setting counts.
TEST(WebDavSetting, TheSchoolsAuthorityFromTheEnvironmentOrTheSetting) {
  test::TempDirectory config;
  std::filesystem::create_directories(config.path() / "rimo");
  test::writeFile(config.path() / "rimo" / "rimo.conf",
                  "shared-scores-ca = /old.pem\nshared-scores-ca = /etc/school-ca.pem\n");
  const test::ScopedEnvironment home("XDG_CONFIG_HOME", config.path().string());
  test::ScopedEnvironment bundle("CURL_CA_BUNDLE", std::nullopt);
  test::ScopedEnvironment certFile("SSL_CERT_FILE", std::nullopt);
  test::ScopedEnvironment certDir("SSL_CERT_DIR", std::nullopt);
  EXPECT_EQ(sharedScoresTls().caFile, "/etc/school-ca.pem");
  EXPECT_EQ(sharedScoresTls().caDirectory, "");
  const test::ScopedEnvironment file("SSL_CERT_FILE", "/cert.pem");
  const test::ScopedEnvironment dir("SSL_CERT_DIR", "/certs");
  EXPECT_EQ(sharedScoresTls().caFile, "/cert.pem");
  EXPECT_EQ(sharedScoresTls().caDirectory, "/certs");
  const test::ScopedEnvironment curl("CURL_CA_BUNDLE", "/bundle.pem");
  EXPECT_EQ(sharedScoresTls().caFile, "/bundle.pem");
}

// The desktop says why on the standard error and in the player's own log,
// with the time, in a private directory made for it.
TEST(WebDavFallbackLog, GoesToThePlayersOwnStateDirectory) {
  test::TempDirectory state;
  const test::ScopedEnvironment home("XDG_STATE_HOME", (state.path() / "st").string());
  const auto report = makeFallbackLog("rimo");
  testing::internal::CaptureStderr();
  report("GET https://class.example/scores/rimo.dat answered 500 Internal Server Error");
  report("the second");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "rimo: GET https://class.example/scores/rimo.dat answered 500 Internal Server "
            "Error\nrimo: the second\n");
  const std::filesystem::path log = state.path() / "st" / "rimo" / "shared-scores.log";
  EXPECT_EQ(fallbackLogPath(), log.string());
  const std::string text = test::contentOf(log);
  EXPECT_NE(text.find("Z rimo: GET https://class.example/scores/rimo.dat answered 500"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("Z rimo: the second\n")) << text;
  EXPECT_EQ(std::filesystem::status(log.parent_path()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Past a mebibyte the log is moved aside, one old one kept.
  test::writeFile(log, std::string(1024 * 1024 + 1, 'x'));
  testing::internal::CaptureStderr();
  report("after");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(test::contentOf(log).ends_with("Z rimo: after\n"));
  EXPECT_LT(test::contentOf(log).size(), 100U);
  EXPECT_EQ(std::filesystem::file_size(log.string() + ".1"), 1024U * 1024 + 1);
}

// A header's name in any ASCII case is the same header, and only ASCII
// letters pair up: a byte of another code is itself alone.
TEST(WebDavProtocol, HeaderNamesAreOneWhateverTheirAsciiCase) {
  struct Case {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const Case cases[] = {
      {"Content-Length", "content-length", true},
      {"ETAG", "ETag", true},
      {"Content-Length", "Content-Lengt", false},
      {"Content-Length", "Content_Length", false},
      {"\xC4", "\xE4", false},  // Latin-1 capital and small A with diaeresis
      {"[", "{", false},        // 0x5B and 0x7B: 0x20 apart, but no letters
      {"", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(equalIgnoringAsciiCase(c.a, c.b), c.same) << c.a << " " << c.b;
    EXPECT_EQ(headerValue({{std::string(c.a), "v"}}, c.b).has_value(), c.same) << c.a << " " << c.b;
  }
}

struct TokenCase {
  HttpHeaders headers;
  std::string body;
  std::optional<std::string> token;
};

TEST(WebDavProtocol, TheLockTokenOnlyWhenItIsSound) {
  const std::string xml =
      "<?xml version=\"1.0\"?><a:prop xmlns:a=\"DAV:\"><a:lockdiscovery><a:activelock>"
      "<a:locktoken>\n<a:href>opaquelocktoken:x-1</a:href>\n</a:locktoken></a:activelock>"
      "</a:lockdiscovery></a:prop>";
  const std::vector<TokenCase> cases = {
      {{{"Lock-Token", "<opaquelocktoken:a-1>"}}, "", "opaquelocktoken:a-1"},
      {{{"lock-token", " <urn:uuid:2> "}}, "", "urn:uuid:2"},
      {{}, xml, "opaquelocktoken:x-1"},
      {{{"Lock-Token", "<has space>"}}, xml, "opaquelocktoken:x-1"},
      {{{"Lock-Token", "<a>b>"}}, "", std::nullopt},
      {{{"Lock-Token", "<" + std::string(2'000, 'a') + ">"}}, "", std::nullopt},
      {{{"Lock-Token", "<>"}}, "", std::nullopt},
      {{}, "<D:locktoken><D:href>(x)</D:href></D:locktoken>", std::nullopt},
      {{}, "<D:locktoken><D:href>open", std::nullopt},
      {{}, "<D:locktoken/><D:href>t:1</D:href>", std::nullopt},
      {{}, "", std::nullopt},
  };
  for (const TokenCase& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 60));
    HttpResponse response{200, c.headers, c.body, {}};
    EXPECT_EQ(lockTokenOf(response), c.token);
  }
}

TEST(WebDavProtocol, AnswersStandForFileFailures) {
  const std::vector<std::pair<int, FailureNumber>> cases = {
      {401, FailureNumber::permissionDenied}, {403, FailureNumber::permissionDenied},
      {423, FailureNumber::permissionDenied}, {404, FailureNumber::fileNotFound},
      {409, FailureNumber::pathNotFound},     {507, FailureNumber::diskFull},
      {500, FailureNumber::deviceIoError},    {503, FailureNumber::deviceIoError},
      {0, FailureNumber::deviceIoError},
  };
  for (const auto& [status, number] : cases) EXPECT_EQ(failureOfStatus(status), number) << status;
}

TEST(WebDavProtocol, AtomicPutsOnlyFromServersKnownToRename) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Apache", true},      {"Apache/2.4.57 (Debian)", true}, {"nginx/1.22.1", true},
      {"ApacheLike", false}, {"lighttpd/1.4.69", true},        {"Caddy", false},
      {"", false},
  };
  for (const auto& [server, atomic] : cases) {
    EXPECT_EQ(serverPutsAtomically({200, {{"Server", server}}, "", ""}), atomic) << server;
  }
  EXPECT_FALSE(serverPutsAtomically({200, {}, "", ""}));
}

TEST(WebDavProtocol, ACutOffBodyIsSeenByItsLength) {
  EXPECT_TRUE(bodyMatchesLength({200, {{"Content-Length", "3"}}, "abc", ""}));
  EXPECT_TRUE(bodyMatchesLength({200, {}, "abc", ""}));
  EXPECT_FALSE(bodyMatchesLength({200, {{"Content-Length", "4"}}, "abc", ""}));
  EXPECT_FALSE(bodyMatchesLength({200, {{"Content-Length", "3x"}}, "abc", ""}));
  EXPECT_FALSE(bodyMatchesLength({200, {{"Content-Length", ""}}, "", ""}));
}

TEST(WebDavProtocol, TheSettingIsTheLastSharedScoresLine) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"shared-scores = https://school.example/rimo/\n", "https://school.example/rimo/"},
      {"# shared-scores = http://a/\n\n  shared-scores=http://b/  \r\n", "http://b/"},
      {"shared-scores = http://a/\nshared-scores =\n", std::nullopt},
      {"other = 1\nshared-scoresx = http://a/\n", std::nullopt},
      {"shared-scores = http://a/ # not a comment", "http://a/ # not a comment"},
      {"", std::nullopt},
  };
  for (const auto& [text, url] : cases) EXPECT_EQ(sharedScoresSetting(text), url) << text;
}

TEST(WebDavProtocol, LengthsDeclaredAndRangesAnswered) {
  const std::vector<std::pair<std::string, bool>> declared = {
      {"268435456", false},  {"268435457", true},
      {" 314572800 ", true}, {"99999999999999999999999", true},
      {"", false},           {"12x", false},
      {"-1", false},
  };
  for (const auto& [value, over] : declared) {
    EXPECT_EQ(declaredLengthOver(value, kMaxSharedFileBytes), over) << value;
  }
  EXPECT_EQ(completeLengthOf("bytes 10-19/20"), 20U);
  EXPECT_EQ(completeLengthOf("bytes 0-9/*"), std::nullopt);
  EXPECT_EQ(completeLengthOf("bytes 0-9"), std::nullopt);
}

TEST(WebDavProtocol, MessagesNeverCarryALogin) {
  EXPECT_EQ(withoutCredentials("https://me:secret@school.example/s/"), "https://school.example/s/");
  EXPECT_EQ(withoutCredentials("https://me@school.example/s/?token=t#x"),
            "https://school.example/s/");
  EXPECT_EQ(withoutCredentials("https://school.example?k=a@b"), "https://school.example");
  EXPECT_EQ(withoutCredentials("http://school.example/a@b/"), "http://school.example/a@b/");
}

TEST(WebDavProtocol, AFileIsNamedInsideTheFolder) {
  EXPECT_EQ(urlInFolder("http://h/scores", "rimo.dat"), "http://h/scores/rimo.dat");
  EXPECT_EQ(urlInFolder("http://h/scores/", "rimo.dat"), "http://h/scores/rimo.dat");
}

// The address a kept result carries: one line, no login, one form for one
// folder however its URL ends.
TEST(WebDavProtocol, AFoldersAddressHasNoLoginAndIsOneLineOfTheKeptFile) {
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/scores", "http://h/scores/"},
      {"http://h/scores/", "http://h/scores/"},
      {"https://class:s3cret@h:8443/a/", "https://h:8443/a/"},
      {"https://u@h/a@b/", "https://h/a@b/"},
      {"http://h/my scores,\"2\"/", "http://h/my%20scores%2C%222%22/"},
      {"http://h/\r\n\x84/", "http://h/%0D%0A%84/"},
  };
  for (const auto& [url, address] : cases) EXPECT_EQ(folderAddress(url), address) << url;
}

}  // namespace
}  // namespace rimo
