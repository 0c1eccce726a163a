// Files in memory, for the browser (whose files live in IndexedDB) and for
// the tests. Like a real disk after a crash, only what was synced is
// durable: file contents at their last sync, names at the last
// syncDirectory.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/file_system.h"

namespace rimo {

class MemoryFileSystem : public FileSystem {
 public:
  // Names and their bytes.
  using Files = std::map<std::string, std::string>;

  // `address` names these files' list, as a directory's path does on a disk.
  explicit MemoryFileSystem(std::string address = "memory:") : address_(std::move(address)) {}

  // A file that is durable already: synced and named.
  void putFile(const std::string& name, const std::string& bytes);
  // Every file replaced by `files`, all of them durable.
  void replaceAll(const Files& files);
  std::optional<std::string> file(const std::string& name) const;
  std::vector<std::string> names() const;
  // The files as they are now.
  Files files() const;
  // The files as a crash at this moment would leave them.
  Files durableFiles() const;

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override;
  std::unique_ptr<FileHandle> createNew(const std::string& name) override;
  void remove(const std::string& name) override;
  void renameOver(const std::string& from, const std::string& to) override;
  void syncDirectory() override;
  // No links in memory: the name itself.
  std::string saveTargetOf(const std::string& name) override { return name; }
  // One thread: a lock already held would never be released while this
  // waits, so none is given at once.
  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override;
  std::unique_ptr<SaveLock> waitForSaveLock(const std::string& scoreFileName, int timeoutMs,
                                            const std::function<bool()>& goOn) override {
    return waitInSlices(*this, scoreFileName, timeoutMs, goOn);
  }
  // "rimo.dat.save-1.tmp", "rimo.dat.save-2.tmp", ...: a count keeps them apart.
  std::string temporaryNameBeside(const std::string& fileName) override;
  // The address and the directory part of the name.
  std::string listAddress(const std::string& scoreFileName) override;
  FileSystem* playersOwnFiles() override { return nullptr; }
  std::optional<FileNotice> takeNotice() override { return std::nullopt; }
  FileSystem* standInFiles() override { return nullptr; }

  struct Node {
    std::string bytes;
    std::string synced;
  };

 private:
  std::map<std::string, std::shared_ptr<Node>> names_;
  std::map<std::string, std::shared_ptr<Node>> syncedNames_;
  std::shared_ptr<bool> locked_ = std::make_shared<bool>(false);
  int temporaries_ = 0;
  std::string address_;
};

// How a handle opens a file's bytes in memory: for reading; for writing,
// made durable by each sync as on a disk; or staged, gathered only until
// they are sent elsewhere (a shared folder's new file), which sync leaves.
enum class MemoryAccess { reading, writing, staging };

// A handle on `node`'s bytes, as a disk's files are: a call of the other
// kind, or any call after close, is failure 52; a write that would make the
// file longer than `maxBytes` is failure 61.
std::unique_ptr<FileHandle> openMemoryFile(std::shared_ptr<MemoryFileSystem::Node> node,
                                           std::string name, MemoryAccess access,
                                           std::uint64_t maxBytes = UINT64_MAX);

}  // namespace rimo
