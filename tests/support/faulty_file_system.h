// A wrapper over any file system that makes chosen calls fail, for tests.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/file_system.h"
#include "files/memory/memory_file_system.h"
#include "support/forwarding_file_system.h"

namespace rimo::test {

// The tests' disk: the product's memory file system, which a test can give
// the player's own files.
class MemoryDisk : public MemoryFileSystem {
 public:
  using MemoryFileSystem::MemoryFileSystem;
  // The player's own files this one gives (none unless set).
  void setPlayersOwnFiles(FileSystem* own) { own_ = own; }
  FileSystem* playersOwnFiles() override { return own_; }

 private:
  FileSystem* own_ = nullptr;
};

// True while a save lock of `files` is held: another save could not start.
bool saveLockHeld(FileSystem& files);

enum class FileCall {
  openForReading,
  createNew,
  remove,
  renameOver,
  syncDirectory,
  lockForSave,
  read,
  write,
  sync,
  close,
};

// Thrown by every call from the crash on; nothing reaches the files then.
struct Crash {};

// Passes every call to `inner` except the ones chosen to fail, which throw
// Failure without any effect (a failing write first passes on half of its
// bytes, as a disk that fills up does).
class FaultyFileSystem : public ForwardingFileSystem {
 public:
  explicit FaultyFileSystem(FileSystem& inner) : ForwardingFileSystem(inner) {}

  // The nth call (from 1), counting every call of the system and its files.
  void failCall(int n, FailureNumber number);
  // The nth call of one kind; when `recurring`, every later one of it too.
  void failCall(FileCall call, int n, FailureNumber number, bool recurring = false);
  // The nth call and every later one throw Crash.
  void crashAtCall(int n) { crashAt_ = n; }
  // Reads give at most this many bytes at a time.
  void limitReads(std::size_t maxBytes) { readLimit_ = maxBytes; }

  int callCount() const { return static_cast<int>(calls_.size()); }
  // Files opened or created and not yet destroyed.
  int openFiles() const { return openFiles_; }
  // "open rimo.dat", "write rimo.dat.save-1.tmp", ... in the order made.
  const std::vector<std::string>& calls() const { return calls_; }

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override;
  std::unique_ptr<FileHandle> createNew(const std::string& name) override;
  void remove(const std::string& name) override;
  void renameOver(const std::string& from, const std::string& to) override;
  void syncDirectory() override;
  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override;
  // A call of its own kind would be one more to count: it fails and
  // crashes as lockForSave does.
  std::unique_ptr<SaveLock> waitForSaveLock(const std::string& scoreFileName, int timeoutMs,
                                            const std::function<bool()>& goOn) override;

  // Counts and logs a call; the failure it is to end in, if any. For the
  // files it opened.
  std::optional<Failure> check(FileCall call, const std::string& where);
  std::size_t readLimit() const { return readLimit_; }
  void countOpened(int change) { openFiles_ += change; }

 private:
  struct Fault {
    std::optional<FileCall> call;
    int n;
    FailureNumber number;
    bool recurring;
  };

  std::vector<Fault> faults_;
  std::map<FileCall, int> callsOfKind_;
  std::vector<std::string> calls_;
  std::optional<int> crashAt_;
  bool crashed_ = false;
  std::size_t readLimit_ = 0;
  int openFiles_ = 0;
};

}  // namespace rimo::test
