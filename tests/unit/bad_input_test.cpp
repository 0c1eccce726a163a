// Hostile score files and a hostile disk, on the real files of a fresh
// directory: each ends in a clear outcome and loses nothing the reading
// rules keep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <regex>

#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "game/score_file/score_file.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/list_rows.h"
#include "support/posix_internals.h"
#include "support/process_memory.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;
using test::HeadlessGame;
using test::kNsPerS;
using test::listRow;
using test::trimmedRight;

const std::string kScoreFile(kRimoSettings.scoreFileName);
// A name the old save wrote through and a name a killed save may leave.
const std::string kTemp = "tmp.dat";
const std::string kLeftover = "rimo.dat.save-0123456789abcdef.tmp";
constexpr std::size_t kMebibyte = 1024 * 1024;
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

using test::contentOf;
using test::writeFile;

bool present(const fs::path& path) {
  return fs::symlink_status(path).type() != fs::file_type::not_found;
}

std::vector<std::string> expectedRows(std::initializer_list<std::string> shown) {
  std::vector<std::string> rows(shown);
  rows.resize(15);
  return rows;
}

// Scripts a rimo game from its screen at `from`: two points, then the name
// typed after the time is up, then Enter. The time of the Enter.
double scriptGame(HeadlessGame& game, double from, const std::string& name) {
  game.pressAt(from, kRightKey);
  game.pressAt(from + 0.1, kLeftKey);
  const double typed = from + kRimoSettings.timeLimit + 0.2;
  for (const char c : name) game.pressAt(typed, KeyValue::character(static_cast<std::uint8_t>(c)));
  game.pressAt(typed, kEnterKey);
  return typed;
}

std::vector<std::string> allRows(const HeadlessGame& game) {
  std::vector<std::string> rows;
  for (int row = 1; row <= kTextRows; ++row) rows.push_back(trimmedRight(game.rowText(row)));
  return rows;
}

bool showsLine(const std::vector<std::string>& rows, const std::string& line) {
  return std::find(rows.begin(), rows.end(), line) != rows.end();
}

// Runs `work` in a child process (one that may give up privileges or mount
// a file system of its own) and gives what it returned.
std::string inChild(const std::function<std::string()>& work) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::string result;
    try {
      result = work();
    } catch (const std::exception& error) {
      result = std::string("exception: ") + error.what();
    }
    const ssize_t written = write(pipeEnds[1], result.data(), result.size());
    _exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
  }
  close(pipeEnds[1]);
  std::string result;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child process failed";
  return result;
}

// A save's temporary file in the current directory.
bool tempLeft() {
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.find(".save-") != std::string::npos && name.ends_with(".tmp")) return true;
  }
  return false;
}

// "61 Disk full in write rimo.dat.save-*.tmp", or "saved".
std::string saveOutcome(FileSystem& files, const ScoreEntry& entry) {
  try {
    insertScore(files, kScoreFile, entry);
  } catch (const Failure& failure) {
    const std::string where =
        std::regex_replace(failure.where(), std::regex("save-[0-9a-f]{16}"), "save-*");
    return std::to_string(static_cast<int>(failure.number())) + " " + failure.what() + " in " +
           where;
  }
  return "saved";
}

std::string entriesText(int count) {
  std::vector<ScoreEntry> entries;
  for (int i = count; i > 0; --i) entries.push_back({"PELAAJA" + std::to_string(i), float(i)});
  return test::fileBytesOf(entries);
}

TEST(BadScoreFile, ATenMebibyteNameLineIsKeptWholeAndShownCut) {
  HeadlessGame game;
  game.console.screen.enterGraphicsMode();
  const std::string name(10 * kMebibyte, 'N');
  writeFile(kScoreFile, name + "\r\n 90 \r\nB\r\n 10 \r\n");
  test::resetPeakResident();
  const std::size_t before = test::peakResidentBytes();
  game.state = {false, "UUSI", 20};
  EXPECT_EQ(saveScore(kRimoSettings, game.state, game.console), FlowStep::scoreList);
  EXPECT_EQ(contentOf(kScoreFile), name + "\r\n 90 \r\nUUSI\r\n 20 \r\nB\r\n 10 \r\n");
  EXPECT_EQ(test::shownListRows(game, 15),
            expectedRows({listRow(1, std::string(21, 'N'), "90"), listRow(2, "UUSI", "20"),
                          listRow(3, "B", "10")}));
  // The line is held once while it is copied or counted, never the file.
  // (AddressSanitizer keeps freed memory aside, so it is measured without.)
  if (!kAddressSanitizer) {
    EXPECT_LT(test::peakResidentBytes() - before, 6 * name.size());
  }
  EXPECT_FALSE(tempLeft());
}

struct Garbage {
  const char* what;
  std::string bytes;
};

std::vector<Garbage> garbageFiles() {
  std::mt19937 random(26);
  std::uniform_int_distribution<int> anyByte(0, 255);
  const std::string meaningful = "\r\n\",. 0123456789E-+\t\x1a";
  std::uniform_int_distribution<std::size_t> someByte(0, meaningful.size() - 1);
  std::string noise, noiseWithout26, items;
  for (int i = 0; i < 64 * 1024; ++i) {
    noise.push_back(static_cast<char>(anyByte(random)));
    const int byte = anyByte(random);
    noiseWithout26.push_back(static_cast<char>(byte == 26 ? 27 : byte));
    items.push_back(meaningful[someByte(random)]);
  }
  return {{"random bytes", noise},
          {"random bytes without 26", noiseWithout26},
          {"random separators, quotes and digits", items}};
}

TEST(BadScoreFile, BinaryGarbageIsReadByTheRulesAndTheEntryIsStored) {
  for (const Garbage& garbage : garbageFiles()) {
    SCOPED_TRACE(garbage.what);
    HeadlessGame game;
    game.console.screen.enterGraphicsMode();
    writeFile(kScoreFile, garbage.bytes);
    test::shownListRows(game, 15);  // returns, whatever the file holds
    const ScoreEntry entry{"UUSI", 7};
    game.state = {false, entry.name, entry.score};
    EXPECT_EQ(saveScore(kRimoSettings, game.state, game.console), FlowStep::scoreList);
    const std::string saved = contentOf(kScoreFile);
    EXPECT_EQ(saved, test::fileBytesOf(test::entriesAfterSave(garbage.bytes, entry)));
    // A second save reads the rewritten file by the same rules.
    const ScoreEntry next{"TOINEN", 3};
    EXPECT_EQ(saveOutcome(*game.files, next), "saved");
    EXPECT_EQ(contentOf(kScoreFile), test::fileBytesOf(test::entriesAfterSave(saved, next)));
    EXPECT_FALSE(tempLeft());
  }
}

struct Occupant {
  const char* what;
  std::function<void(const fs::path&)> make;
  fs::file_type type;
};

TEST(BadScoreFile, ADirectoryOrAFifoAsScoreFileFailsTheSaveOnScreenAndNeverBlocks) {
  const Occupant occupants[] = {
      {"directory", [](const fs::path& path) { fs::create_directory(path); },
       fs::file_type::directory},
      {"fifo", [](const fs::path& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
       fs::file_type::fifo},
  };
  for (const Occupant& occupant : occupants) {
    SCOPED_TRACE(occupant.what);
    HeadlessGame game;
    occupant.make(kScoreFile);
    // A watchdog: an open that blocked would hold the test here.
    alarm(60);
    std::vector<std::string> list, failed;
    game.pressAt(0.1, kEnterKey);  // ends the intro
    game.pressAt(0.2, kEscKey);    // the game screen, to the list
    game.platform.at(kNsPerS / 2, [&] {
      for (int row = 7; row <= 21; ++row) list.push_back(trimmedRight(game.textAt(row, 20, 33)));
    });
    game.pressAt(1.0, kEnterKey);  // a new game
    const double saved = scriptGame(game, 1.5, "PELAAJA");
    // Typed before the message shows: discarded, so it does not end the run.
    game.pressAt(saved, characterKey('y'));
    game.platform.at(static_cast<std::uint64_t>((saved + 0.5) * kNsPerS),
                     [&] { failed = allRows(game); });
    game.pressAt(saved + 1.0, characterKey('x'));  // the key that ends the program
    runFlow(kRimoSettings, game.state, game.console);
    alarm(0);
    EXPECT_EQ(list, expectedRows({}));
    EXPECT_TRUE(showsLine(
        failed, "Path/File access error in saveScore (open rimo.dat; kept for the next save)"));
    EXPECT_TRUE(showsLine(failed, "Hit any key to return to system"));
    EXPECT_NEAR(game.nowSeconds(), saved + 1.0, 0.01) << "the run did not end on the key";
    EXPECT_EQ(fs::symlink_status(kScoreFile).type(), occupant.type);
    EXPECT_FALSE(tempLeft());
  }
}

TEST(BadScoreFile, AScoreFileWithoutReadPermissionFailsTheSaveAndIsKept) {
  HeadlessGame game;
  const std::string before = entriesText(3);
  writeFile(kScoreFile, before);
  const passwd* nobody = getpwnam("nobody");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_NE(nobody, nullptr);
    // Root reads any file: the save runs as nobody, who owns the directory
    // and the file but may only write the file.
    ASSERT_EQ(chown(game.directory.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ(chown(kScoreFile.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(chmod(kScoreFile.c_str(), 0200), 0);
  const std::string outcome = inChild([&] {
    if (root && (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0))
      return std::string("no setuid");
    HeadlessPlatform platform;
    // Without the player's own files, so that nothing is kept for a next
    // save whoever runs the test (nobody under root has none to write).
    const auto files = makeDirectoryFileSystem(".");
    Console console(platform, *files);
    CarriedState state{false, "PELAAJA", 2};
    try {
      saveScore(kRimoSettings, state, console);
    } catch (const Failure& failure) {
      return std::to_string(static_cast<int>(failure.number())) + " " + failure.what() + " in " +
             failure.where();
    }
    return std::string("saved");
  });
  EXPECT_EQ(outcome, "70 Permission denied in saveScore (open rimo.dat)");
  ASSERT_EQ(chmod(kScoreFile.c_str(), 0600), 0);
  EXPECT_EQ(contentOf(kScoreFile), before) << "not a first save: the file must stay";
  EXPECT_FALSE(tempLeft());
}

TEST(BadScoreFile, PlayersOfTwoAccountsSaveIntoOneSharedDirectory) {
  if (geteuid() != 0) GTEST_SKIP() << "a second account needs root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr);
  HeadlessGame game;
  // A directory all may write, as a class's shared drive: the file the
  // first save makes must be one every player can read, and the lock one
  // every player can take.
  ASSERT_EQ(chmod(game.directory.path().c_str(), 0777), 0);
  umask(077);
  EXPECT_EQ(saveOutcome(*game.files, {"ROOT", 5}), "saved");
  umask(022);
  const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::group_write | fs::perms::others_read;
  EXPECT_EQ(fs::status(kScoreFile).permissions() & fs::perms::all, shared);
  // The lock file, which every player opens for writing in a directory all
  // may write, whatever the umask of its maker.
  EXPECT_EQ(fs::symlink_status("rimo-save.lock").permissions() & fs::perms::all,
            shared | fs::perms::others_write);
  const std::string outcome = inChild([&] {
    if (setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) return std::string("no setuid");
    const auto files = makeCurrentDirectoryFileSystem();
    return saveOutcome(*files, {"NOBODY", 7});
  });
  EXPECT_EQ(outcome, "saved");
  EXPECT_EQ(contentOf(kScoreFile), "NOBODY\r\n 7 \r\nROOT\r\n 5 \r\n");
  // The replaced file keeps its mode, but the group nobody could not give
  // it gets no more than others have.
  EXPECT_EQ(fs::status(kScoreFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

// A small file system of its own for the child, in a mount namespace of its
// own, over the current directory; false when the machine allows none.
bool mountSmallDisk(const std::string& size) {
  if (unshare(CLONE_NEWNS) != 0) {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string here = fs::current_path().string();
  if (mount("tmpfs", here.c_str(), "tmpfs", 0, ("size=" + size).c_str()) != 0) return false;
  // The directory we stood in is now under the mount: step into the mount.
  return chdir(here.c_str()) == 0;
}

void fillDisk(const std::string& name) {
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string block(4096, 'F');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  close(fd);
}

TEST(BadScoreFile, AFullDiskFailsTheSaveAndKeepsTheFile) {
  HeadlessGame game;
  const std::string before = entriesText(3000);
  ASSERT_GT(before.size(), 48 * 1024u);
  const std::string outcome = inChild([&] {
    // Room for the old file, not for the new one beside it.
    if (!mountSmallDisk("96k")) return std::string("no mount");
    writeFile(kScoreFile, before);
    const auto files = makeCurrentDirectoryFileSystem();
    std::string result = saveOutcome(*files, {"PELAAJA", 1500}) + "\n";
    result += contentOf(kScoreFile) == before && !tempLeft() ? "kept\n" : "damaged\n";
    // A first save on a full disk leaves no score file.
    fs::remove(kScoreFile);
    fillDisk("filler");
    result += saveOutcome(*files, {"PELAAJA", 1500}) + "\n";
    result += present(kScoreFile) || tempLeft() ? "left a file\n" : "nothing left\n";
    // With room again the next save works.
    fs::remove("filler");
    const std::string small = entriesText(100);
    writeFile(kScoreFile, small);
    result += saveOutcome(*files, {"PELAAJA", 50}) + "\n";
    result +=
        contentOf(kScoreFile) == test::fileBytesOf(test::entriesAfterSave(small, {"PELAAJA", 50}))
            ? "stored"
            : "not stored";
    return result;
  });
  if (outcome == "no mount") GTEST_SKIP() << "this machine mounts no file system for a test";
  EXPECT_EQ(outcome,
            "61 Disk full in write rimo.dat.save-*.tmp\nkept\n"
            "61 Disk full in write rimo.dat.save-*.tmp\nnothing left\n"
            "saved\nstored");
}

TEST(BadScoreFile, AFileSizeLimitFailsTheSaveAsADiskFullWould) {
  HeadlessGame game;
  const std::string before = entriesText(3000);
  writeFile(kScoreFile, before);
  const std::string outcome = inChild([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{before.size() / 2, before.size() / 2};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("no limit");
    const auto files = makeCurrentDirectoryFileSystem();
    return saveOutcome(*files, {"PELAAJA", 1500});
  });
  EXPECT_EQ(outcome, "61 Disk full in write rimo.dat.save-*.tmp");
  EXPECT_EQ(contentOf(kScoreFile), before);
  EXPECT_FALSE(tempLeft());
}

struct Plant {
  const char* what;
  std::function<void()> plant;
};

TEST(BadScoreFile, APlantedTempFileIsNeverWrittenThrough) {
  // Under the old name it is left alone; under a leftover's name it is
  // removed, never followed.
  const std::string precious = "precious bytes\n";
  for (const std::string& at : {kTemp, kLeftover}) {
    const Plant plants[] = {
        {"link to a file beside it", [&] { fs::create_symlink("victim.txt", at); }},
        {"link to a file elsewhere",
         [&] { fs::create_symlink(fs::absolute("elsewhere/victim.txt"), at); }},
        {"link to nothing", [&] { fs::create_symlink("ghost.txt", at); }},
        {"link to the score file", [&] { fs::create_symlink(kScoreFile, at); }},
        {"hard link to a file", [&] { fs::create_hard_link("victim.txt", at); }},
        {"fifo", [&] { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
    };
    for (const Plant& plant : plants) {
      SCOPED_TRACE(at + ": " + plant.what);
      HeadlessGame game;
      writeFile(kScoreFile, "A\r\n 5 \r\n");
      writeFile("victim.txt", precious);
      fs::create_directory("elsewhere");
      writeFile("elsewhere/victim.txt", precious);
      plant.plant();
      const fs::file_type planted = fs::symlink_status(at).type();
      alarm(60);
      EXPECT_EQ(saveOutcome(*game.files, {"X", 7}), "saved");
      alarm(0);
      EXPECT_EQ(contentOf(kScoreFile), "X\r\n 7 \r\nA\r\n 5 \r\n");
      EXPECT_EQ(fs::symlink_status(kScoreFile).type(), fs::file_type::regular);
      EXPECT_EQ(contentOf("victim.txt"), precious);
      EXPECT_EQ(contentOf("elsewhere/victim.txt"), precious);
      EXPECT_FALSE(present("ghost.txt"));
      EXPECT_FALSE(tempLeft());
      EXPECT_EQ(fs::symlink_status(at).type(), at == kTemp ? planted : fs::file_type::not_found);
      EXPECT_EQ(fs::hard_link_count("victim.txt"), at == kTemp && plant.what[0] == 'h' ? 2u : 1u);
    }
  }
}

TEST(BadScoreFile, ANameAmidALongRunOfBlanksIsTheShortNameInTheListAndTheRewrite) {
  // The rules drop blanks around an unquoted name, however many; the row is
  // the player's own, and the rewrite keeps only the name.
  const std::string blanks(70'000, ' ');
  const std::string tabs(70'000, '\t');
  const std::pair<const char*, std::string> lines[] = {
      {"blanks behind", "-BC" + blanks},
      {"tabs in front", tabs + "-BC"},
      {"both", tabs + "-BC" + blanks},
  };
  for (const auto& [what, line] : lines) {
    SCOPED_TRACE(what);
    HeadlessGame game;
    game.console.screen.enterGraphicsMode();
    const std::string bytes = line + "\r\n 5 \r\nB\r\n 3 \r\n";
    writeFile(kScoreFile, bytes);
    game.state = {false, "-BC", 5};
    std::vector<std::string> rows;
    int colour = 0;
    game.platform.at(kNsPerS / 10, [&] {
      rows = {trimmedRight(game.textAt(7, 20, 33)), trimmedRight(game.textAt(8, 20, 33))};
      colour = game.cellColour(7, 24);
    });
    game.pressAt(0.2, kEscKey);
    scoreList(kRimoSettings, game.state, game.console);
    EXPECT_EQ(rows, (std::vector<std::string>{listRow(1, "-BC", "5"), listRow(2, "B", "3")}));
    EXPECT_EQ(colour, kLightGreen) << "the player's row is not highlighted";
    EXPECT_EQ(saveOutcome(*game.files, {"X", 4}), "saved");
    EXPECT_EQ(contentOf(kScoreFile), "-BC\r\n 5 \r\nX\r\n 4 \r\nB\r\n 3 \r\n");
  }
}

struct HandWritten {
  const char* what;
  std::string bytes;
  std::vector<std::string> before;  // the list before a save
  std::vector<std::string> after;   // and after saving X with 1
};

TEST(BadScoreFile, FilesWrittenByHandWithACommaALeadingQuoteOrLfLineEndsReadByTheRules) {
  const HandWritten files[] = {
      // "A,B" is two items: the name A and the score B, which reads 0; the
      // lines behind pair up one off, and the last name has no score.
      {"comma", "A,B\r\n 5 \r\nC\r\n 3 \r\n", expectedRows({}),
       expectedRows({listRow(1, "X", "1"), listRow(2, "A", "0"), listRow(3, "5", "0")})},
      // The quote opens an item that runs to the end of the data; the entry
      // has no score, and the rules drop it with every line behind it.
      {"leading quote", "\"Q\r\n 9 \r\nAAA\r\n 5 \r\n", expectedRows({}),
       expectedRows({listRow(1, "X", "1")})},
      // LF alone ends no item: the whole file is one name without a score,
      // and a save keeps none of it, as the original's reading did.
      {"LF line ends", "A\n 30 \nB\n 20 \n", expectedRows({}),
       expectedRows({listRow(1, "X", "1")})},
      {"quote inside", "A\"B\r\n 9 \r\nC\r\n 5 \r\n",
       expectedRows({listRow(1, "A\"B", "9"), listRow(2, "C", "5")}),
       expectedRows({listRow(1, "A\"B", "9"), listRow(2, "C", "5"), listRow(3, "X", "1")})},
  };
  for (const HandWritten& file : files) {
    SCOPED_TRACE(file.what);
    HeadlessGame game;
    game.console.screen.enterGraphicsMode();
    writeFile(kScoreFile, file.bytes);
    EXPECT_EQ(test::shownListRows(game, 15), file.before);
    EXPECT_EQ(saveOutcome(*game.files, {"X", 1}), "saved");
    EXPECT_EQ(contentOf(kScoreFile),
              test::fileBytesOf(test::entriesAfterSave(file.bytes, {"X", 1})));
    EXPECT_EQ(test::shownListRows(game, 15), file.after);
  }
}

TEST(BadScoreFile, AScoreFileKeptElsewhereThroughALinkIsListedAndSavedThrough) {
  HeadlessGame game;
  game.console.screen.enterGraphicsMode();
  fs::create_directory("kept");
  writeFile("kept/scores.dat", "A\r\n 5 \r\n");
  fs::create_symlink("kept/scores.dat", kScoreFile);
  EXPECT_EQ(test::shownListRows(game, 15), expectedRows({listRow(1, "A", "5")}));
  game.state = {false, "UUSI", 7};
  EXPECT_EQ(saveScore(kRimoSettings, game.state, game.console), FlowStep::scoreList);
  EXPECT_TRUE(fs::is_symlink(kScoreFile));
  EXPECT_EQ(contentOf("kept/scores.dat"), "UUSI\r\n 7 \r\nA\r\n 5 \r\n");
  EXPECT_EQ(test::shownListRows(game, 15),
            expectedRows({listRow(1, "UUSI", "7"), listRow(2, "A", "5")}));
}

}  // namespace
}  // namespace rimo
