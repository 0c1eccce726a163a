// The file operations the score file needs, on plain names in the current
// directory. One small interface, so that tests can make any call fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "console/failure.h"

namespace rimo {

// How often a wait for the save lock asks whether to go on.
inline constexpr int kLockSliceMs = 100;

// An open file. Every failure throws Failure with the matching number; the
// destructor closes a file that is still open and reports nothing.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // Reads up to out.size() bytes; 0 at the end of the file.
  virtual std::size_t read(std::span<std::byte> out) = 0;
  // Reads up to out.size() bytes from `offset` on, leaving the position of
  // read() where it was; 0 at or past the end.
  virtual std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) = 0;
  // Writes all of `bytes` or fails.
  virtual void write(std::span<const std::byte> bytes) = 0;
  // Flushes to the disk (fsync) so that a following rename is crash-safe.
  virtual void sync() = 0;
  virtual void close() = 0;
};

// Held while a save runs; destroying it releases the lock, as does the end
// of the process that holds it.
class SaveLock {
 public:
  virtual ~SaveLock() = default;
};

// Something about the files that the player is told, once a run.
enum class FileNotice {
  savesUnlocked,   // the folder's server has no locks: saves go on without
  locksNotShared,  // a mounted drive whose locks may hold on this machine alone
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // A missing file is failure 53; one that is not a regular file cannot be
  // opened (75), and opening never blocks. Links are followed.
  virtual std::unique_ptr<FileHandle> openForReading(const std::string& name) = 0;
  // Creates a new file exclusively, never following a link of that name; an
  // existing name is failure 58.
  virtual std::unique_ptr<FileHandle> createNew(const std::string& name) = 0;
  // A missing file is failure 53.
  virtual void remove(const std::string& name) = 0;
  // Replaces `to` with `from` in one atomic step; a write-protected `to` is
  // not replaced (70).
  virtual void renameOver(const std::string& from, const std::string& to) = 0;
  // Flushes the directory itself, so that a rename or a new file survives a
  // crash.
  virtual void syncDirectory() = 0;
  // The file a save of `name` replaces: `name` itself, or the target of a
  // link that is the player's own, so that the link stays; through another's
  // link nothing is saved (75).
  virtual std::string saveTargetOf(const std::string& name) = 0;
  // Waits without spinning, at most `timeoutMs`, for the exclusive lock that
  // serialises every save into the directory of `scoreFileName`; nullptr when
  // another save holds it all that time.
  virtual std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName,
                                                int timeoutMs) = 0;
  // The same lock for a save whose player may give up: `goOn` is asked once
  // another save is found holding it and then at least every kLockSliceMs
  // (over a network during each request too); false ends the wait at once.
  // nullptr when it ended so, or after `timeoutMs`. A lock whose waits are
  // bounded slices of their own gives it by waitInSlices.
  virtual std::unique_ptr<SaveLock> waitForSaveLock(const std::string& scoreFileName, int timeoutMs,
                                                    const std::function<bool()>& goOn) = 0;
  // Where a save of `scoreFileName` stores, the same from every program of
  // the player, so that a result kept by a failed save goes to its own list:
  // a file: URL of the directory it writes in, or the folder's URL without
  // a login. One line of printable bytes without a comma or a double quote.
  virtual std::string listAddress(const std::string& scoreFileName) = 0;
  // A name for a new temporary file in the directory of `fileName` that no
  // other save uses, recognisable as a save's leftover of that file.
  virtual std::string temporaryNameBeside(const std::string& fileName) = 0;
  // The player's own files, where a save that failed keeps its result until
  // a save succeeds; nullptr where the player has none.
  virtual FileSystem* playersOwnFiles() = 0;
  // What the player should be told since the last call; each notice comes
  // once a run.
  virtual std::optional<FileNotice> takeNotice() = 0;
  // Only for a folder shared over a network, which may be out of reach for
  // a while: the player's own files, whose score file takes a save that
  // cannot reach the folder and stands in for a list that cannot be read;
  // nullptr elsewhere.
  virtual FileSystem* standInFiles() = 0;
};

// waitForSaveLock of a file system whose lockForSave waits in the kernel (or
// in memory): one try, then slices of lockForSave, goOn asked before each.
inline std::unique_ptr<SaveLock> waitInSlices(FileSystem& files, const std::string& scoreFileName,
                                              int timeoutMs, const std::function<bool()>& goOn) {
  std::unique_ptr<SaveLock> lock = files.lockForSave(scoreFileName, 0);
  for (int slices = timeoutMs / kLockSliceMs; !lock && slices > 0 && goOn(); --slices) {
    lock = files.lockForSave(scoreFileName, kLockSliceMs);
  }
  return lock;
}

}  // namespace rimo
