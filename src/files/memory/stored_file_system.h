// Files kept in a store that takes every change of a save at once (the
// browser's IndexedDB): the game works on a copy in memory, and
// syncDirectory writes every change since the last one to the store in one
// transaction, so that the stored files are always the old ones or all of
// the new ones.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/memory/memory_file_system.h"

namespace rimo {

// Where the files are stored.
class FileStore {
 public:
  // A file written (bytes) or removed (none).
  struct Change {
    std::string name;
    std::optional<std::string> bytes;
  };

  virtual ~FileStore() = default;
  // Every stored file; none when they cannot be read.
  virtual std::optional<MemoryFileSystem::Files> load() = 0;
  // Stores all the changes at once; false when it failed and nothing changed.
  virtual bool commit(const std::vector<Change>& changes) = 0;
  // The lock that serialises saves of every copy of the files (other tabs);
  // none when it was not granted within timeoutMs.
  virtual std::unique_ptr<SaveLock> lock(int timeoutMs) = 0;
};

class StoredFileSystem : public MemoryFileSystem {
 public:
  explicit StoredFileSystem(FileStore& store) : MemoryFileSystem("storage:"), store_(store) {}

  // Reads the stored files into memory; failure 57 when they cannot be read.
  void load();
  // The store holds these files now (another copy stored them, or one was
  // replaced from outside): the copy in memory becomes them.
  void storedFilesChanged(const Files& files);
  void storedFileReplaced(const std::string& name, const std::string& bytes);

  // Failure 57 when the store does not take the changes; the files in
  // memory then go back to what is stored, so the previous scores stay.
  void syncDirectory() override;
  // The store's lock, none when it is not granted in time; once it is
  // granted the files are read again, so that the save merges into what
  // another copy may have stored meanwhile. Counted: the lock this copy
  // already holds for a save is granted again at once for the player's own
  // files, which lie beside the scores.
  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override;
  std::unique_ptr<SaveLock> waitForSaveLock(const std::string& scoreFileName, int timeoutMs,
                                            const std::function<bool()>& goOn) override {
    return waitInSlices(*this, scoreFileName, timeoutMs, goOn);
  }
  // What a failed save keeps lies in the same store.
  FileSystem* playersOwnFiles() override { return this; }

 private:
  void loadFor(const std::string& where);

  FileStore& store_;
  Files stored_;  // as the store holds them, as far as this copy knows
  bool loaded_ = false;
  std::unique_ptr<SaveLock> storeLock_;
  int locksHeld_ = 0;
};

}  // namespace rimo
