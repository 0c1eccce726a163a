// A class sharing one score directory, as schools set it up: three real
// accounts (each with a private group, as Debian makes them) in one shared
// group, saving with the real program's save into each layout. The
// accounts are made for the test and removed after it.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "files/posix/posix_file_system.h"
#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/posix_internals.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;

bool succeeds(const std::vector<std::string>& command) {
  const int status = test::runToEnd(command);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Names of this run's own, so that runs at once do not meet.
std::string uniquePrefix() {
  std::random_device random;
  std::string prefix = "rimo";
  for (int i = 0; i < 6; ++i) prefix += "abcdefghijklmnopqrstuvwxyz"[random() % 26];
  return prefix;
}

constexpr int kOutsider = 3;

class Class {
 public:
  // Empty when the class could not be made here; otherwise why not.
  std::string error;
  std::string group;
  // Three members, and one account outside the class's group.
  std::array<std::string, 4> players;
  // Copies of what the players run, where every account reaches them: the
  // build tree may lie under a home of mode 0700 (root's, or any that
  // Debian's adduser makes), which no other account may enter.
  std::string driver;
  std::string networkFlocks;

  Class() : group(uniquePrefix() + "g") {
    players = {group + "a", group + "b", group + "c", group + "o"};
    if (geteuid() != 0) {
      error = "needs root: it makes accounts and saves as each of them";
      return;
    }
    if (!succeeds({"groupadd", group})) {
      error = "cannot create accounts here (groupadd " + group + " failed)";
      return;
    }
    for (const std::string& player : players) {
      std::vector<std::string> add = {"useradd", "-m", "-U", "-G", group, "-s", "/bin/sh", player};
      if (player == players[kOutsider]) add.erase(add.begin() + 3, add.begin() + 5);
      if (!succeeds(add)) {
        error = "cannot create accounts here (useradd " + player + " failed)";
        return;
      }
    }
    copyTools();
  }
  ~Class() {
    std::error_code ignored;
    if (!tools_.empty()) fs::remove_all(tools_, ignored);
    if (geteuid() != 0) return;
    for (const std::string& player : players) test::runToEnd({"userdel", "-r", player});
    test::runToEnd({"groupdel", group});
  }
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;

  std::string home(int player) const { return "/home/" + players[player]; }
  gid_t groupId() const { return getgrnam(group.c_str())->gr_gid; }
  uid_t userId(int player) const { return getpwnam(players[player].c_str())->pw_uid; }

 private:
  void copyTools() {
    std::string pattern = (fs::temp_directory_path() / "rimo-tools-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
      error = "no directory for the players' copy of the save driver";
      return;
    }
    tools_ = pattern;
    driver = (tools_ / "save_driver").string();
    networkFlocks = (tools_ / "network_flocks.so").string();
    fs::copy_file(SAVE_DRIVER, driver);
    fs::copy_file(NETWORK_FLOCKS, networkFlocks);
    for (const std::string& copy : {driver, networkFlocks}) chmod(copy.c_str(), 0755);
    if (!succeeds({"runuser", "-u", players[0], "--", "test", "-x", driver})) {
      error = "the players cannot reach " + tools_.string() +
              ": a directory above it is closed to other accounts (TMPDIR?)";
    }
  }

  fs::path tools_;
};

Class* theClass = nullptr;

class SharedDirectory : public testing::Test {
 protected:
  static void SetUpTestSuite() { theClass = new Class(); }
  static void TearDownTestSuite() {
    delete theClass;
    theClass = nullptr;
  }

  void SetUp() override {
    if (!theClass->error.empty()) GTEST_SKIP() << theClass->error;
    // What an earlier case kept waits for its own directory, gone now.
    for (int player = 0; player < kOutsider; ++player) {
      std::error_code ignored;
      fs::remove(theClass->home(player) + "/.local/share/rimo/rimo.dat.kept", ignored);
    }
    std::string pattern = (fs::temp_directory_path() / "rimo-class-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    work_ = pattern;
    ASSERT_EQ(chmod(work_.c_str(), 0755), 0);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  // A directory as the teacher makes it: owned by `owner` (the first
  // player, or root when -1), in the class's group, with `mode`.
  std::string directory(const std::string& name, mode_t mode, int owner = -1) {
    std::string path = (work_ / name).string();
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chown(path.c_str(), owner < 0 ? 0 : theClass->userId(owner), theClass->groupId()), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  // A shell command run as the player, in their own home and umask.
  static std::vector<std::string> asPlayer(int player, const std::string& command,
                                           const std::string& umask = "022") {
    return {"runuser",
            "-u",
            theClass->players[player],
            "--",
            "env",
            "-u",
            "XDG_DATA_HOME",
            "HOME=" + theClass->home(player),
            "sh",
            "-c",
            "umask " + umask + "; " + command};
  }

  // One save by the real program's save step: "saved" (and the list's notes
  // under it, if any), or what it said.
  static std::string save(int player, const std::string& directory, const std::string& name,
                          int score, const std::string& umask = "022") {
    test::ChildProcess child(asPlayer(player,
                                      "cd '" + directory + "' && exec " + theClass->driver + " '" +
                                          name + "' " + std::to_string(score) + " 2>&1",
                                      umask),
                             {.directory = {}, .captureOutput = true});
    std::string said = child.readOutput();
    const int status = child.wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return said;
    return said.empty() ? "saved" : "saved\n" + said;
  }

  // What the player reads of the file, as the list does: nullopt when they
  // cannot.
  static std::optional<std::string> list(int player, const std::string& file) {
    test::ChildProcess child(asPlayer(player, "cat '" + file + "'"),
                             {.directory = {}, .captureOutput = true});
    const std::string bytes = child.readOutput();
    const int status = child.wait();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return bytes;
  }

  static std::optional<std::string> kept(int player) {
    return test::contentIfAny(theClass->home(player) + "/.local/share/rimo/rimo.dat.kept");
  }
  // One result kept for the list in `directory` (a plain path here).
  static std::string keptFor(const std::string& directory, const std::string& entry) {
    return "file://" + fs::canonical(directory).string() + "\r\n" + entry;
  }

  static mode_t modeOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
  }
  static gid_t groupOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status.st_gid;
  }

  fs::path work_;
};

const std::string kThreeSaved = "A\r\n 30 \r\nB\r\n 20 \r\nC\r\n 10 \r\n";

TEST_F(SharedDirectory, AGroupDirectoryWithOrWithoutSetgidLetsEveryMemberSaveAndList) {
  for (const mode_t mode : {02775, 0775}) {
    SCOPED_TRACE(mode);
    const std::string shared = directory(mode == 02775 ? "setgid" : "plain", mode);
    EXPECT_EQ(save(0, shared, "A", 30), "saved");
    EXPECT_EQ(save(1, shared, "C", 10), "saved");
    EXPECT_EQ(save(2, shared, "B", 20), "saved");
    for (int player = 0; player < 3; ++player) {
      EXPECT_EQ(list(player, shared + "/rimo.dat"), kThreeSaved) << theClass->players[player];
    }
    // The file the first save made is the group's, whatever group its
    // maker's own was, and stays so.
    EXPECT_EQ(groupOf(shared + "/rimo.dat"), theClass->groupId());
    EXPECT_EQ(modeOf(shared + "/rimo.dat"), 0664u);
    // The lock file too, which every member opens for writing, and no one
    // else: who may open it may hold its lock.
    EXPECT_EQ(groupOf(shared + "/rimo-save.lock"), theClass->groupId());
    EXPECT_EQ(modeOf(shared + "/rimo-save.lock"), 0660u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(shared))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"rimo-save.lock", "rimo.dat"})) << "left beside it";
  }
}

TEST_F(SharedDirectory, ADirectoryOfOnesOwnIsListedByAllAndOthersSavesAreRefusedAndKept) {
  const std::string own = directory("own", 0755, 0);
  EXPECT_EQ(save(0, own, "A", 30), "saved");
  const std::string refused = save(1, own, "B", 20);
  EXPECT_NE(refused.find("Permission denied in saveScore"), std::string::npos) << refused;
  EXPECT_NE(refused.find("kept for the next save"), std::string::npos) << refused;
  EXPECT_EQ(kept(1), keptFor(own, "B\r\n 20 \r\n"));
  EXPECT_EQ(list(1, own + "/rimo.dat"), "A\r\n 30 \r\n");
  EXPECT_EQ(list(2, own + "/rimo.dat"), "A\r\n 30 \r\n");
}

TEST_F(SharedDirectory, AStickyDirectoryRefusesAnothersFileNamingTheFixAndKeepsTheResult) {
  const std::string sticky = directory("sticky", 01777);
  EXPECT_EQ(save(0, sticky, "A", 30), "saved");
  const std::string refused = save(1, sticky, "B", 20);
  EXPECT_EQ(refused,
            "The score file belongs to another player in saveScore (save rimo.dat: in a sticky "
            "directory only its owner may replace it; share a group directory instead (chmod "
            "-t,g+s); kept for the next save)\n");
  EXPECT_EQ(kept(1), keptFor(sticky, "B\r\n 20 \r\n"));
  EXPECT_EQ(list(1, sticky + "/rimo.dat"), "A\r\n 30 \r\n");
  // The fix as named: the player's next save stores the kept entry too.
  ASSERT_EQ(chmod(sticky.c_str(), 02775), 0);
  EXPECT_EQ(save(1, sticky, "C", 10), "saved");
  EXPECT_EQ(list(2, sticky + "/rimo.dat"), kThreeSaved);
  EXPECT_EQ(kept(1), std::nullopt);
}

TEST_F(SharedDirectory, ALinkPlantedByAnotherMemberNeverTouchesAPlayersPrivateFile) {
  const std::string shared = directory("shared", 02775);
  const std::string secret = theClass->home(0) + "/important.txt";
  ASSERT_TRUE(
      succeeds(asPlayer(0, "printf 'private\\n' >'" + secret + "'; chmod 600 '" + secret + "'")));
  EXPECT_EQ(save(0, shared, "A", 30), "saved");
  // Another member may replace the name in a group directory.
  ASSERT_TRUE(succeeds(asPlayer(1, "ln -sfn '" + secret + "' '" + shared + "/rimo.dat'")));
  const std::string refused = save(0, shared, "A", 40);
  EXPECT_EQ(refused,
            "The score file is another player's link in saveScore (save through the link rimo.dat; "
            "kept for the next save)\n");
  EXPECT_EQ(test::contentIfAny(secret), "private\n");
  EXPECT_EQ(modeOf(secret), 0600u);
  EXPECT_EQ(kept(0), keptFor(shared, "A\r\n 40 \r\n"));
}

TEST_F(SharedDirectory, TwoFirstSavesAtOnceBothStoreTheirEntries) {
  for (int round = 0; round < 100; ++round) {
    const std::string fresh = directory("round" + std::to_string(round), 02775);
    const std::vector<int> statuses = test::runTogether({
        asPlayer(0, "cd '" + fresh + "' && exec " + theClass->driver + " A 30"),
        asPlayer(1, "cd '" + fresh + "' && exec " + theClass->driver + " B 20"),
    });
    for (const int status : statuses) ASSERT_EQ(status, 0) << "round " << round;
    ASSERT_EQ(test::contentIfAny(fresh + "/rimo.dat"), "A\r\n 30 \r\nB\r\n 20 \r\n")
        << "round " << round;
  }
}

// The lock file is made by whichever first save gets there; made whole
// before it has its name, it is one every member can open for writing,
// though a directory without setgid would give it its maker's own group.
// Each player saves as from a machine of their own, whose directory lock
// the others never see: only the lock file makes them take turns.
TEST_F(SharedDirectory, ManyFirstSavesAtOnceWithoutSetgidMakeALockFileForTheGroup) {
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string fresh = directory("round" + std::to_string(round), 0775);
    std::vector<std::vector<std::string>> saves;
    for (int player = 0; player < 3; ++player) {
      const std::string name(1, static_cast<char>('A' + player));
      std::string command = "cd '" + fresh + "' && LD_PRELOAD=";
      command += theClass->networkFlocks;
      command += " NETWORK_FLOCK=unshared exec ";
      command += theClass->driver;
      command += " " + name + " " + std::to_string(30 - 10 * player) + " rimo 2";
      saves.push_back(asPlayer(player, command));
    }
    for (const int status : test::runTogether(saves)) ASSERT_EQ(status, 0);
    ASSERT_EQ(test::contentIfAny(fresh + "/rimo.dat"), kThreeSaved);
    ASSERT_EQ(groupOf(fresh + "/rimo-save.lock"), theClass->groupId());
    ASSERT_EQ(modeOf(fresh + "/rimo-save.lock"), 0660u);
  }
}

// Another's lock file that a player may neither open for writing nor, in a
// sticky directory, replace: the save goes on under the directory's lock.
TEST_F(SharedDirectory, AnothersPrivateLockFileInAStickyDirectoryBlocksNoSave) {
  const std::string sticky = directory("sticky", 01777);
  const std::string lockFile = sticky + "/rimo-save.lock";
  ASSERT_TRUE(succeeds(asPlayer(0, "touch '" + lockFile + "' && chmod 600 '" + lockFile + "'")));
  EXPECT_EQ(save(1, sticky, "B", 20), "saved");
  EXPECT_EQ(save(1, sticky, "A", 30), "saved");
  EXPECT_EQ(list(2, sticky + "/rimo.dat"), "A\r\n 30 \r\nB\r\n 20 \r\n");
  EXPECT_EQ(modeOf(lockFile), 0600u);
  EXPECT_EQ(kept(1), std::nullopt);
}

TEST_F(SharedDirectory, ALockHeldForeverFailsTheSaveSayingSoAndTheNextStoresTheEntry) {
  const std::string shared = directory("shared", 02775);
  EXPECT_EQ(save(0, shared, "A", 30), "saved");
  // Another save that never ends, as a hostile or hung program would be.
  std::unique_ptr<SaveLock> held =
      makeDirectoryFileSystem(shared)->lockForSave(shared + "/rimo.dat", 0);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(save(1, shared, "B", 20),
            "Another save holds the score file in saveScore (lock rimo.dat; kept for the next "
            "save)\n");
  EXPECT_EQ(kept(1), keptFor(shared, "B\r\n 20 \r\n"));
  EXPECT_EQ(list(2, shared + "/rimo.dat"), "A\r\n 30 \r\n");
  held.reset();
  EXPECT_EQ(save(1, shared, "C", 10), "saved");
  EXPECT_EQ(list(2, shared + "/rimo.dat"), kThreeSaved);
  EXPECT_EQ(kept(1), std::nullopt);
}

TEST_F(SharedDirectory, APlayerWithUmask077KeepsTheFilesModeAndGroup) {
  const std::string shared = directory("shared", 0775);
  EXPECT_EQ(save(0, shared, "A", 30), "saved");
  EXPECT_EQ(save(1, shared, "B", 20, "077"), "saved");
  EXPECT_EQ(modeOf(shared + "/rimo.dat"), 0664u);
  EXPECT_EQ(groupOf(shared + "/rimo.dat"), theClass->groupId());
  EXPECT_EQ(save(2, shared, "C", 10), "saved");
  EXPECT_EQ(list(0, shared + "/rimo.dat"), kThreeSaved);
}

TEST_F(SharedDirectory, AnOldFilesQuotedNameSurvivesTwoSaves) {
  const std::string shared = directory("shared", 02775);
  const std::string file = shared + "/rimo.dat";
  ASSERT_TRUE(succeeds(asPlayer(
      0, "printf '\"Q, R\"\\r\\n 50 \\r\\nB\\r\\n 40 \\r\\nC\\r\\n 30 \\r\\n' >'" + file + "'",
      "002")));
  EXPECT_EQ(save(1, shared, "X", 45), "saved");
  EXPECT_EQ(save(2, shared, "Y", 10), "saved");
  EXPECT_EQ(list(0, file),
            "\"Q, R\"\r\n 50 \r\nX\r\n 45 \r\nB\r\n 40 \r\nC\r\n 30 \r\nY\r\n 10 \r\n");
}

// An account outside the class's group may read a 2775 directory, and so
// lock it; the lock file, the save's lock, is open to the group alone (and
// one an earlier version left readable by all is closed to others by its
// maker's next save). Holding what it can, the outsider holds up no save.
TEST_F(SharedDirectory, AnOutsiderWhoMayReadTheDirectoryHoldsUpNoSave) {
  const std::string shared = directory("shared", 02775);
  const std::string lockFile = shared + "/rimo-save.lock";
  ASSERT_TRUE(succeeds(asPlayer(0, "touch '" + lockFile + "' && chmod 664 '" + lockFile + "'")));
  EXPECT_EQ(save(0, shared, "A", 30), "saved");
  EXPECT_EQ(modeOf(lockFile), 0660u);
  const std::string said = (work_ / "said").string();
  ASSERT_EQ(mkfifo(said.c_str(), 0666), 0);
  ASSERT_EQ(chmod(said.c_str(), 0666), 0);
  // The directory's flock, and a read lock on the lock file if it opens.
  const std::string hold =
      "import fcntl, os, signal, sys\n"
      "directory = os.open(sys.argv[1], os.O_RDONLY)\n"
      "fcntl.flock(directory, fcntl.LOCK_EX)\n"
      "try:\n"
      "    lock = open(sys.argv[2], 'r')\n"
      "    fcntl.lockf(lock, fcntl.LOCK_SH)\n"
      "    held = 'the lock file too'\n"
      "except OSError as error:\n"
      "    held = 'the directory; the lock file: ' + error.strerror\n"
      "with open(sys.argv[3], 'w') as said:\n"
      "    said.write(held)\n"
      "signal.pause()\n";
  const std::string program = (work_ / "hold.py").string();
  test::writeFile(program, hold);
  ASSERT_EQ(chmod(program.c_str(), 0644), 0);
  test::ChildProcess outsider(asPlayer(kOutsider, "exec python3 '" + program + "' '" + shared +
                                                      "' '" + lockFile + "' '" + said + "'"));
  // Blocks until the outsider holds what it can.
  EXPECT_EQ(test::contentIfAny(said), "the directory; the lock file: Permission denied");
  EXPECT_EQ(save(1, shared, "B", 20), "saved");
  EXPECT_EQ(save(2, shared, "C", 10), "saved");
  EXPECT_EQ(list(kOutsider, shared + "/rimo.dat"), kThreeSaved);
  outsider.signal(SIGTERM);
  outsider.wait();
}

// A result that directory A refused is kept for A: saves into B store B's
// entries alone, and the next save into A, once A takes it, stores it there.
TEST_F(SharedDirectory, AResultKeptForOneDirectoryGoesToItAndNotToAnother) {
  const std::string a = directory("a", 0755, 0);
  const std::string b = directory("b", 02775);
  EXPECT_EQ(save(0, a, "A", 30), "saved");
  EXPECT_NE(save(1, a, "K", 20).find("kept for the next save"), std::string::npos);
  EXPECT_EQ(save(1, b, "B", 10), "saved");
  EXPECT_EQ(save(1, b, "D", 5), "saved");
  EXPECT_EQ(list(2, b + "/rimo.dat"), "B\r\n 10 \r\nD\r\n 5 \r\n");
  EXPECT_EQ(kept(1), keptFor(a, "K\r\n 20 \r\n"));
  ASSERT_EQ(chmod(a.c_str(), 02775), 0);
  EXPECT_EQ(save(1, a, "C", 5), "saved");
  EXPECT_EQ(list(2, a + "/rimo.dat"), "A\r\n 30 \r\nK\r\n 20 \r\nC\r\n 5 \r\n");
  EXPECT_EQ(list(2, b + "/rimo.dat"), "B\r\n 10 \r\nD\r\n 5 \r\n");
  EXPECT_EQ(kept(1), std::nullopt);
}

}  // namespace
}  // namespace rimo
