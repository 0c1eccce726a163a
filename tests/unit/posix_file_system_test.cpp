#include "files/posix/posix_file_system.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "files/posix/player_directories.h"
#include "support/headless_game.h"
#include "support/posix_internals.h"
#include "support/scoped_environment.h"

namespace rimo {
namespace {

int numberOf(int error) { return static_cast<int>(failureNumberOfErrno(error)); }

TEST(FailureNumberOfErrno, GivesTheNumberEachKindOfFileErrorStandsFor) {
  struct Case {
    int error;
    int number;
    const char* what;
  };
  const Case cases[] = {
      {ENOENT, 53, "a missing file"},
      {ENOSPC, 61, "a full disk"},
      {EDQUOT, 61, "a full quota"},
      {EACCES, 70, "a protected file"},
      {EROFS, 70, "a read-only file system"},
      {EEXIST, 58, "a name that exists"},
      {EXDEV, 74, "a rename to another disk"},
      {EMFILE, 67, "no file left to open"},
      {ENOTDIR, 76, "a path through a file"},
      {EIO, 57, "a device failure"},
      {EBADF, 52, "a file that is not open"},
      {EINVAL, 5, "an argument the system refuses"},
      {EISDIR, 75, "a directory where a file is wanted"},
  };
  for (const Case& c : cases) EXPECT_EQ(numberOf(c.error), c.number) << c.what;
}

TEST(FailureNumberOfErrno, AnyOtherErrorIsADeviceFailureAndEveryOneAFileFailure) {
  for (int error : {0, ENOMEM, ECONNRESET, EHOSTDOWN, -1, 1 << 20}) {
    EXPECT_EQ(numberOf(error), 57) << error;
  }
  // Never "Overflow" or "Input past end of file": those come from reading, not the system.
  const std::set<int> fileFailures = {5, 52, 53, 57, 58, 61, 67, 70, 74, 75, 76};
  for (int error = 0; error < 4096; ++error)
    EXPECT_EQ(fileFailures.count(numberOf(error)), 1u) << error;
}

// The real system's errors, met as the game meets them.
TEST(PosixFileSystem, GivesTheSystemsOwnErrorsTheirNumbers) {
  const test::TempDirectory directory;
  const std::unique_ptr<FileSystem> files = makeDirectoryFileSystem(directory.path().string());
  std::ofstream(directory.path() / "plain.dat") << "A\r\n 1 \r\n";
  std::filesystem::create_directory(directory.path() / "folder.dat");
  struct Case {
    const char* name;
    FailureNumber number;
  };
  for (const Case c : {Case{"missing.dat", FailureNumber::fileNotFound},
                       Case{"folder.dat", FailureNumber::pathFileAccessError},
                       Case{"plain.dat/inner.dat", FailureNumber::pathNotFound}}) {
    try {
      files->openForReading(c.name);
      ADD_FAILURE() << c.name << " opened";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), c.number) << c.name;
    }
  }
}

// A list's address names the directory a save writes in, the same however
// the way to it is spelt: through a link to the directory, or through the
// player's own link to a score file elsewhere; odd bytes as %XX.
TEST(PosixFileSystem, AListsAddressIsTheDirectoryTheSaveWritesIn) {
  const test::TempDirectory directory;
  namespace fs = std::filesystem;
  const fs::path real = fs::canonical(directory.path());
  const std::string url = "file://" + real.string();
  fs::create_directory(real / "my list, \"2\"");
  fs::create_directory(real / "elsewhere");
  fs::create_directory_symlink(real / "my list, \"2\"", real / "short");
  fs::create_symlink(real / "elsewhere" / "rimo.dat", real / "short" / "rimo.dat");
  const std::unique_ptr<FileSystem> files = makeDirectoryFileSystem(real.string());
  EXPECT_EQ(files->listAddress("vukerimo.dat"), url);
  EXPECT_EQ(files->listAddress("short/vukerimo.dat"), url + "/my%20list%2C%20%222%22");
  EXPECT_EQ(files->listAddress("my list, \"2\"/vukerimo.dat"), url + "/my%20list%2C%20%222%22");
  EXPECT_EQ(files->listAddress("short/rimo.dat"), url + "/elsewhere");
}

// The player's directory as the XDG rules name it: the variable only when
// it is absolute, else under an absolute home, else none.
TEST(PlayerDirectories, TheVariableOrTheHomeOrNone) {
  struct Case {
    std::optional<std::string> variable;
    std::optional<std::string> home;
    std::string directory;
  };
  const Case cases[] = {
      {"/data", "/home/p", "/data"},
      {"relative/data", "/home/p", "/home/p/.local/share"},
      {"", "/home/p", "/home/p/.local/share"},
      {std::nullopt, "/home/p", "/home/p/.local/share"},
      {std::nullopt, "home/p", ""},
      {std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const test::ScopedEnvironment variable("XDG_DATA_HOME", c.variable);
    const test::ScopedEnvironment home("HOME", c.home);
    EXPECT_EQ(xdgDirectory("XDG_DATA_HOME", ".local/share"), c.directory)
        << c.variable.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace rimo
