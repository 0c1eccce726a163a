// The in-memory file system of the browser and the tests, and the browser's
// all-or-nothing save into its store, without a browser.
#include "files/memory/memory_file_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/memory/stored_file_system.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"

namespace rimo {
namespace {

const std::string kScoreFile = "rimo.dat";

std::span<const std::byte> bytesOf(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

std::string readAll(FileHandle& file) {
  std::string text;
  std::byte buffer[4];
  while (const std::size_t n = file.read(buffer)) text.append(reinterpret_cast<char*>(buffer), n);
  return text;
}

FailureNumber failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.number();
  }
  ADD_FAILURE() << "no failure";
  return FailureNumber::illegalFunctionCall;
}

TEST(MemoryFileSystem, ReadsInPiecesAndAtAnOffset) {
  MemoryFileSystem files;
  files.putFile("a.dat", "0123456789");
  auto file = files.openForReading("a.dat");
  std::byte two[2];
  ASSERT_EQ(file->readAt(8, two), 2u);
  EXPECT_EQ(std::memcmp(two, "89", 2), 0);
  EXPECT_EQ(file->readAt(10, two), 0u) << "at the end";
  EXPECT_EQ(readAll(*file), "0123456789") << "readAt left the position alone";
}

TEST(MemoryFileSystem, EachHandleDoesOnlyWhatItWasOpenedFor) {
  MemoryFileSystem files;
  files.putFile("a.dat", "x");
  auto reading = files.openForReading("a.dat");
  auto writing = files.createNew("b.dat");
  std::byte one[1];
  EXPECT_EQ(failureOf([&] { reading->write(bytesOf("y")); }), FailureNumber::badFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { writing->read(one); }), FailureNumber::badFileNameOrNumber);
  reading->close();
  writing->close();
  // Every call of a closed file is failure 52, the second close too.
  EXPECT_EQ(failureOf([&] { reading->read(one); }), FailureNumber::badFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { reading->close(); }), FailureNumber::badFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { writing->write(bytesOf("y")); }), FailureNumber::badFileNameOrNumber);
  EXPECT_EQ(failureOf([&] { writing->sync(); }), FailureNumber::badFileNameOrNumber);
}

TEST(MemoryFileSystem, NamesFailAsADiskDoes) {
  MemoryFileSystem files;
  files.putFile("a.dat", "x");
  EXPECT_EQ(failureOf([&] { files.openForReading("b.dat"); }), FailureNumber::fileNotFound);
  EXPECT_EQ(failureOf([&] { files.createNew("a.dat"); }), FailureNumber::fileAlreadyExists);
  EXPECT_EQ(failureOf([&] { files.remove("b.dat"); }), FailureNumber::fileNotFound);
  EXPECT_EQ(failureOf([&] { files.renameOver("b.dat", "a.dat"); }), FailureNumber::fileNotFound);
  files.putFile("c.dat", "y");
  files.renameOver("c.dat", "a.dat");
  EXPECT_EQ(files.file("a.dat"), "y");
  EXPECT_EQ(files.names(), std::vector<std::string>{"a.dat"});
  files.remove("a.dat");
  EXPECT_EQ(files.file("a.dat"), std::nullopt);
}

// A crash keeps file contents as last synced and names as at the last
// syncDirectory.
TEST(MemoryFileSystem, OnlyWhatWasSyncedSurvivesACrash) {
  MemoryFileSystem files;
  files.putFile("a.dat", "old");
  auto file = files.createNew("t.tmp");
  file->write(bytesOf("new"));
  EXPECT_EQ(files.durableFiles(), (MemoryFileSystem::Files{{"a.dat", "old"}}));
  files.renameOver("t.tmp", "a.dat");
  EXPECT_EQ(files.durableFiles(), (MemoryFileSystem::Files{{"a.dat", "old"}}))
      << "the rename is not durable before syncDirectory";
  files.syncDirectory();
  EXPECT_EQ(files.durableFiles(), (MemoryFileSystem::Files{{"a.dat", ""}}))
      << "named, but its bytes never synced";
  file->sync();
  EXPECT_EQ(files.durableFiles(), (MemoryFileSystem::Files{{"a.dat", "new"}}));
  EXPECT_EQ(files.files(), files.durableFiles());
}

// A shared folder's new file: gathered up to its bound, written only, and
// never made durable by a sync, which only the sending makes it.
TEST(MemoryFile, AStagedFileTakesWritesUpToItsBoundAndASyncLeavesIt) {
  auto node = std::make_shared<MemoryFileSystem::Node>();
  auto file = openMemoryFile(node, "rimo.dat.save-1.tmp", MemoryAccess::staging, 4);
  file->write(bytesOf("abc"));
  EXPECT_EQ(failureOf([&] { file->write(bytesOf("de")); }), FailureNumber::diskFull);
  file->write(bytesOf("d"));
  EXPECT_EQ(failureOf([&] { file->write(bytesOf("e")); }), FailureNumber::diskFull);
  std::byte one[1];
  EXPECT_EQ(failureOf([&] { file->read(one); }), FailureNumber::badFileNameOrNumber);
  file->sync();
  EXPECT_EQ(node->bytes, "abcd");
  EXPECT_EQ(node->synced, "");
  file->close();
  EXPECT_EQ(failureOf([&] { file->write(bytesOf("e")); }), FailureNumber::badFileNameOrNumber);
}

TEST(MemoryFileSystem, OneSaveLockAtATimeAndTemporaryNamesOfTheirOwn) {
  MemoryFileSystem files;
  {
    auto lock = files.lockForSave(kScoreFile, 1000);
    EXPECT_TRUE(test::saveLockHeld(files));
  }
  EXPECT_FALSE(test::saveLockHeld(files));
  EXPECT_NE(files.temporaryNameBeside(kScoreFile), files.temporaryNameBeside(kScoreFile));
}

// The store of a browser, as IndexedDB would keep it: a commit takes all of
// its changes or, when told to fail, none.
class FakeStore final : public FileStore {
 public:
  std::optional<MemoryFileSystem::Files> load() override {
    ++loads;
    if (unreadable) return std::nullopt;
    return stored;
  }
  bool commit(const std::vector<Change>& changes) override {
    commits.push_back(changes);
    if (failCommits) return false;
    for (const Change& change : changes) {
      if (change.bytes) {
        stored[change.name] = *change.bytes;
      } else {
        stored.erase(change.name);
      }
    }
    return true;
  }
  // Counts the locks it gave that are still held.
  class Lock final : public SaveLock {
   public:
    explicit Lock(int& held) : held_(held) { ++held_; }
    ~Lock() override { --held_; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    int& held_;
  };
  std::unique_ptr<SaveLock> lock(int /*timeoutMs*/) override {
    if (lockRefused) return nullptr;
    return std::make_unique<Lock>(locksHeld);
  }

  MemoryFileSystem::Files stored;
  std::vector<std::vector<Change>> commits;
  int loads = 0;
  int locksHeld = 0;
  bool unreadable = false;
  bool failCommits = false;
  bool lockRefused = false;
};

TEST(StoredFileSystem, ASaveReachesTheStoreInOneCommitOfTheScoreFileAlone) {
  FakeStore store;
  store.stored = {{kScoreFile, "A\r\n 5 \r\n"}};
  StoredFileSystem files(store);
  files.load();
  insertScore(files, kScoreFile, {"X", 7});
  EXPECT_EQ(store.stored, (MemoryFileSystem::Files{{kScoreFile, "X\r\n 7 \r\nA\r\n 5 \r\n"}}));
  ASSERT_EQ(store.commits.size(), 1u) << "the rename and the file in one transaction";
  ASSERT_EQ(store.commits[0].size(), 1u) << "the temporary file never reaches the store";
  EXPECT_EQ(store.commits[0][0].name, kScoreFile);
  EXPECT_EQ(store.loads, 2) << "read again under the lock";
}

TEST(StoredFileSystem, AFailedCommitKeepsThePreviousScoresInMemoryAndStored) {
  for (const std::optional<std::string>& before :
       {std::optional<std::string>{}, std::optional<std::string>{"A\r\n 5 \r\n"}}) {
    SCOPED_TRACE(before.value_or("no file"));
    FakeStore store;
    if (before) store.stored[kScoreFile] = *before;
    const MemoryFileSystem::Files stored = store.stored;
    StoredFileSystem files(store);
    files.load();
    store.failCommits = true;
    EXPECT_EQ(failureOf([&] {
                insertScore(files, kScoreFile, {"X", 7});
              }),
              FailureNumber::deviceIoError);
    EXPECT_EQ(store.stored, stored);
    EXPECT_EQ(files.files(), stored) << "the copy in memory went back to the stored files";
  }
}

TEST(StoredFileSystem, NeverWritesOverFilesItCouldNotRead) {
  FakeStore store;
  store.stored = {{kScoreFile, "A\r\n 5 \r\n"}};
  store.unreadable = true;
  StoredFileSystem files(store);
  EXPECT_EQ(failureOf([&] { files.load(); }), FailureNumber::deviceIoError);
  EXPECT_EQ(failureOf([&] { files.syncDirectory(); }), FailureNumber::deviceIoError);
  EXPECT_EQ(failureOf([&] {
              insertScore(files, kScoreFile, {"X", 7});
            }),
            FailureNumber::deviceIoError);
  EXPECT_TRUE(store.commits.empty());
  EXPECT_EQ(store.stored.at(kScoreFile), "A\r\n 5 \r\n");
}

TEST(StoredFileSystem, ASaveMergesIntoWhatAnotherCopyStoredMeanwhile) {
  FakeStore store;
  StoredFileSystem files(store);
  files.load();
  store.stored[kScoreFile] = "B\r\n 9 \r\n";  // another tab saved since
  insertScore(files, kScoreFile, {"X", 7});
  EXPECT_EQ(store.stored.at(kScoreFile), "B\r\n 9 \r\nX\r\n 7 \r\n");
}

TEST(StoredFileSystem, ALockNotGrantedIsFailure70AndChangesNothing) {
  FakeStore store;
  store.stored = {{kScoreFile, "A\r\n 5 \r\n"}};
  StoredFileSystem files(store);
  files.load();
  store.lockRefused = true;
  EXPECT_EQ(failureOf([&] {
              insertScore(files, kScoreFile, {"X", 7});
            }),
            FailureNumber::permissionDenied);
  EXPECT_TRUE(store.commits.empty());
}

// The player's own files lie in the same store: the lock a save holds is
// granted again at once for them, and the store's lock goes with the last.
TEST(StoredFileSystem, ItsOwnLockIsGrantedAgainAndReleasedWithTheLast) {
  FakeStore store;
  StoredFileSystem files(store);
  files.load();
  EXPECT_EQ(files.playersOwnFiles(), &files);
  auto first = files.lockForSave(kScoreFile, 0);
  ASSERT_NE(first, nullptr);
  store.lockRefused = true;  // another tab would now wait
  auto second = files.lockForSave(kScoreFile, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(store.locksHeld, 1);
  first.reset();
  EXPECT_EQ(store.locksHeld, 1) << "released while a save still held it";
  second.reset();
  EXPECT_EQ(store.locksHeld, 0);
  EXPECT_EQ(files.lockForSave(kScoreFile, 0), nullptr) << "the store's lock is asked for again";
}

TEST(StoredFileSystem, FilesReplacedInTheStoreAreReadFromThenOn) {
  FakeStore store;
  StoredFileSystem files(store);
  files.load();
  files.storedFileReplaced(kScoreFile, "L\r\n 3 \r\n");
  files.syncDirectory();
  EXPECT_TRUE(store.commits.empty()) << "already stored";
  files.storedFilesChanged({{"vukerimo.dat", "V\r\n 1 \r\n"}});
  EXPECT_EQ(files.names(), std::vector<std::string>{"vukerimo.dat"});
  files.remove("vukerimo.dat");
  files.syncDirectory();
  ASSERT_EQ(store.commits.size(), 1u);
  EXPECT_EQ(store.commits[0][0].name, "vukerimo.dat");
  EXPECT_FALSE(store.commits[0][0].bytes) << "a removal";
}

}  // namespace
}  // namespace rimo
