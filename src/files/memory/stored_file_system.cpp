#include "files/memory/stored_file_system.h"

namespace rimo {
namespace {

// One of the holds on the store's lock; the last to go releases it.
class CountedLock final : public SaveLock {
 public:
  CountedLock(int& held, std::unique_ptr<SaveLock>& lock) : held_(held), lock_(lock) { ++held_; }
  ~CountedLock() override {
    if (--held_ == 0) lock_.reset();
  }
  CountedLock(const CountedLock&) = delete;
  CountedLock& operator=(const CountedLock&) = delete;

 private:
  int& held_;
  std::unique_ptr<SaveLock>& lock_;
};

// What turns the stored files into `now`.
std::vector<FileStore::Change> changesBetween(const MemoryFileSystem::Files& stored,
                                              const MemoryFileSystem::Files& now) {
  std::vector<FileStore::Change> changes;
  for (const auto& [name, bytes] : now) {
    const auto found = stored.find(name);
    if (found == stored.end() || found->second != bytes) changes.push_back({name, bytes});
  }
  for (const auto& [name, bytes] : stored) {
    if (!now.contains(name)) changes.push_back({name, std::nullopt});
  }
  return changes;
}

}  // namespace

void StoredFileSystem::loadFor(const std::string& where) {
  auto files = store_.load();
  if (!files) throw Failure(FailureNumber::deviceIoError, where);
  storedFilesChanged(*files);
}

void StoredFileSystem::load() { loadFor("load stored files"); }

void StoredFileSystem::storedFilesChanged(const Files& files) {
  replaceAll(files);
  stored_ = files;
  loaded_ = true;
}

void StoredFileSystem::storedFileReplaced(const std::string& name, const std::string& bytes) {
  putFile(name, bytes);
  stored_[name] = bytes;
}

void StoredFileSystem::syncDirectory() {
  // Never written over files that could not be read: they may hold scores.
  if (!loaded_) throw Failure(FailureNumber::deviceIoError, "sync directory");
  Files now = files();
  const std::vector<FileStore::Change> changes = changesBetween(stored_, now);
  if (!changes.empty() && !store_.commit(changes)) {
    replaceAll(stored_);
    throw Failure(FailureNumber::deviceIoError, "sync directory");
  }
  stored_ = std::move(now);
  MemoryFileSystem::syncDirectory();
}

std::unique_ptr<SaveLock> StoredFileSystem::lockForSave(const std::string& scoreFileName,
                                                        int timeoutMs) {
  if (locksHeld_ > 0) return std::make_unique<CountedLock>(locksHeld_, storeLock_);
  auto lock = store_.lock(timeoutMs);
  if (!lock) return nullptr;
  storeLock_ = std::move(lock);
  auto held = std::make_unique<CountedLock>(locksHeld_, storeLock_);
  loadFor("lock for saving " + scoreFileName);
  return held;
}

}  // namespace rimo
