// The save into a shared WebDAV folder and the list's reading of it, over a
// folder in memory that answers as Apache's does: the requests made, what a
// failed save keeps and sends later, the lock wait, a server without locks;
// and the protocol's parsing of what a server answers.
#include <gtest/gtest.h>

#include <memory>

#include "classroom/fake_dav.h"
#include "console/code_page.h"
#include "console/console.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "files/webdav/webdav_file_system.h"
#include "game/flow.h"
#include "game/shared_scores.h"
#include "platform/headless/headless_platform.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/posix_internals.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

const std::string kFile = "rimo.dat";
const std::string kPending = "rimo.dat.pending";

// One player's machine with the shared folder set.
struct SharedMachine {
  explicit SharedMachine(test::FakeDav& dav)
      : own(makeDirectoryFileSystem(directory.path())),
        shared(makeWebDavFileSystem(dav, {dav.folder(), 5, 1'000, own.get()})),
        console(platform, *shared) {}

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

  test::TempDirectory directory;
  HeadlessPlatform platform;
  std::unique_ptr<FileSystem> own;
  std::unique_ptr<FileSystem> shared;
  Console console;
};

std::string fileOf(const std::vector<ScoreEntry>& entries) { return test::fileBytesOf(entries); }

TEST(WebDavSave, LocksReadsPutsAndUnlocksTheScoreFile) {
  test::FakeDav dav;
  SharedMachine machine(dav);
  machine.save("AAA", 57);
  machine.save("BB", 60);
  EXPECT_EQ(dav.files.at(kFile), fileOf({{"BB", 60}, {"AAA", 57}}));
  EXPECT_EQ(dav.files.size(), 1U);
  const std::vector<std::string> oneSave = {"LOCK rimo.dat", "GET rimo.dat", "PUT rimo.dat",
                                            "UNLOCK rimo.dat"};
  EXPECT_EQ(std::vector(dav.log.end() - 4, dav.log.end()), oneSave);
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
  EXPECT_TRUE(dav.log[dav.log.size() - 3].starts_with("PUT rimo.dat.save-"));
  EXPECT_TRUE(dav.log[dav.log.size() - 2].starts_with("MOVE rimo.dat.save-"));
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
    EXPECT_EQ(machine.ownFile(kPending), fileOf({{"NEW", 70}}));
    const ListSource shown = listSourceOf(kFile, machine.console);
    EXPECT_EQ(shown.notes.back(),
              cp437("Tuloksesi ei ole vielä luokan listalla: se lähetetään myöhemmin."));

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
  EXPECT_EQ(machine.ownFile(kPending), fileOf({{"AAA", 57}}));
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

TEST(WebDavProtocol, AFileIsNamedInsideTheFolder) {
  EXPECT_EQ(urlInFolder("http://h/scores", "rimo.dat"), "http://h/scores/rimo.dat");
  EXPECT_EQ(urlInFolder("http://h/scores/", "rimo.dat"), "http://h/scores/rimo.dat");
}

}  // namespace
}  // namespace rimo
