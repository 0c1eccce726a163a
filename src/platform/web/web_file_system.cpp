#include "platform/web/web_file_system.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>

namespace rimo {
namespace {

// clang-format off
// Every file of the directory, into RimoPage.loaded; their count, or -1 when
// IndexedDB cannot be read.
EM_JS(int, rimoJsLoadFiles, (), {
  return Asyncify.handleSleep(function(wake) { RimoPage.loadFiles(wake); });
});
EM_JS(int, rimoJsLoadedSize, (int i), { return RimoPage.loaded[i][1].length; });
EM_JS(int, rimoJsLoadedNameLength, (int i), { return lengthBytesUTF8(RimoPage.loaded[i][0]); });
EM_JS(void, rimoJsLoadedFile, (int i, char* name, int nameSize, std::byte* bytes), {
  stringToUTF8(RimoPage.loaded[i][0], name, nameSize);
  HEAPU8.set(RimoPage.loaded[i][1], bytes);
});
EM_JS(void, rimoJsStagePut, (const char* name, const std::byte* bytes, int size), {
  RimoPage.staged.push([UTF8ToString(name), HEAPU8.slice(bytes, bytes + size)]);
});
EM_JS(void, rimoJsStageDelete, (const char* name), {
  RimoPage.staged.push([UTF8ToString(name), null]);
});
// Writes the staged changes in one transaction; 1 once it is durable, 0 when
// it failed and nothing changed.
EM_JS(int, rimoJsCommitStaged, (), {
  return Asyncify.handleSleep(function(wake) { RimoPage.commitStaged(wake); });
});
// 1 once this page holds the save lock, 0 when it was not granted in time.
EM_JS(int, rimoJsLockForSave, (int timeoutMs), {
  return Asyncify.handleSleep(function(wake) { RimoPage.lockForSave(timeoutMs, wake); });
});
EM_JS(void, rimoJsReleaseSaveLock, (), { RimoPage.releaseSaveLock(); });
// clang-format on

class ReadHandle final : public FileHandle {
 public:
  ReadHandle(std::shared_ptr<const WebFileSystem::Bytes> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}

  std::size_t read(std::span<std::byte> out) override {
    const std::size_t n = readAt(position_, out);
    position_ += n;
    return n;
  }
  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override {
    requireOpen("read");
    if (offset >= bytes_->size()) return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), bytes_->size() - offset);
    std::memcpy(out.data(), bytes_->data() + offset, n);
    return n;
  }
  void write(std::span<const std::byte>) override {
    throw Failure(FailureNumber::badFileNameOrNumber, "write " + name_);
  }
  void sync() override { requireOpen("sync"); }
  void close() override {
    requireOpen("close");
    open_ = false;
  }

 private:
  void requireOpen(const char* operation) const {
    if (!open_)
      throw Failure(FailureNumber::badFileNameOrNumber, std::string(operation) + " " + name_);
  }

  std::shared_ptr<const WebFileSystem::Bytes> bytes_;
  std::string name_;
  std::uint64_t position_ = 0;
  bool open_ = true;
};

// Writes go straight into the file's bytes in memory; they reach IndexedDB
// with the next syncDirectory.
class WriteHandle final : public FileHandle {
 public:
  WriteHandle(std::shared_ptr<WebFileSystem::Bytes> bytes, std::string name)
      : bytes_(std::move(bytes)), name_(std::move(name)) {}

  std::size_t read(std::span<std::byte>) override { failNotReadable(); }
  std::size_t readAt(std::uint64_t, std::span<std::byte>) override { failNotReadable(); }
  void write(std::span<const std::byte> bytes) override {
    requireOpen("write");
    bytes_->insert(bytes_->end(), bytes.begin(), bytes.end());
  }
  void sync() override { requireOpen("sync"); }
  void close() override {
    requireOpen("close");
    open_ = false;
  }

 private:
  [[noreturn]] void failNotReadable() const {
    throw Failure(FailureNumber::badFileNameOrNumber, "read " + name_);
  }
  void requireOpen(const char* operation) const {
    if (!open_)
      throw Failure(FailureNumber::badFileNameOrNumber, std::string(operation) + " " + name_);
  }

  std::shared_ptr<WebFileSystem::Bytes> bytes_;
  std::string name_;
  bool open_ = true;
};

// Counted, so that the lock the page already holds for a save is granted
// again at once for the player's own files, which lie beside the scores.
class WebSaveLock final : public SaveLock {
 public:
  explicit WebSaveLock(int& held) : held_(held) { ++held_; }
  ~WebSaveLock() override {
    if (--held_ == 0) rimoJsReleaseSaveLock();
  }
  WebSaveLock(const WebSaveLock&) = delete;
  WebSaveLock& operator=(const WebSaveLock&) = delete;

 private:
  int& held_;
};

}  // namespace

void WebFileSystem::readStoredFiles(const std::string& where) {
  const int count = rimoJsLoadFiles();
  if (count < 0) throw Failure(FailureNumber::deviceIoError, where);
  adoptLoadedFiles(count);
}

void WebFileSystem::adoptLoadedFiles(int count) {
  Directory files;
  for (int i = 0; i < count; ++i) {
    std::string name(static_cast<std::size_t>(rimoJsLoadedNameLength(i)) + 1, '\0');
    auto bytes = std::make_shared<Bytes>(static_cast<std::size_t>(rimoJsLoadedSize(i)));
    rimoJsLoadedFile(i, name.data(), static_cast<int>(name.size()), bytes->data());
    name.pop_back();
    files[name] = std::move(bytes);
  }
  files_ = files;
  stored_ = std::move(files);
  loaded_ = true;
}

void WebFileSystem::load() { readStoredFiles("load stored files"); }

void WebFileSystem::storedFileReplaced(const std::string& name, Bytes bytes) {
  auto file = std::make_shared<Bytes>(std::move(bytes));
  files_[name] = file;
  stored_[name] = std::move(file);
}

const WebFileSystem::Bytes* WebFileSystem::file(const std::string& name) const {
  auto it = files_.find(name);
  return it == files_.end() ? nullptr : it->second.get();
}

bool WebFileSystem::exists(const std::string& name) { return files_.count(name) != 0; }

std::unique_ptr<FileHandle> WebFileSystem::openForReading(const std::string& name) {
  auto it = files_.find(name);
  if (it == files_.end()) throw Failure(FailureNumber::fileNotFound, "open " + name);
  return std::make_unique<ReadHandle>(it->second, name);
}

std::unique_ptr<FileHandle> WebFileSystem::createNew(const std::string& name) {
  if (files_.count(name) != 0) throw Failure(FailureNumber::fileAlreadyExists, "create " + name);
  auto bytes = std::make_shared<Bytes>();
  files_[name] = bytes;
  return std::make_unique<WriteHandle>(std::move(bytes), name);
}

void WebFileSystem::remove(const std::string& name) {
  if (files_.erase(name) == 0) throw Failure(FailureNumber::fileNotFound, "remove " + name);
}

void WebFileSystem::renameOver(const std::string& from, const std::string& to) {
  auto it = files_.find(from);
  if (it == files_.end())
    throw Failure(FailureNumber::fileNotFound, "rename " + from + " to " + to);
  auto bytes = it->second;
  files_.erase(it);
  files_[to] = std::move(bytes);
}

void WebFileSystem::syncDirectory() {
  // Never written over files that could not be read: they may hold scores.
  if (!loaded_) throw Failure(FailureNumber::deviceIoError, "sync directory");
  bool changed = false;
  for (const auto& [name, bytes] : files_) {
    auto it = stored_.find(name);
    if (it != stored_.end() && it->second == bytes) continue;
    rimoJsStagePut(name.c_str(), bytes->data(), static_cast<int>(bytes->size()));
    changed = true;
  }
  for (const auto& [name, bytes] : stored_) {
    if (files_.count(name) != 0) continue;
    rimoJsStageDelete(name.c_str());
    changed = true;
  }
  if (!changed) return;
  if (rimoJsCommitStaged() == 0) {
    files_ = stored_;
    throw Failure(FailureNumber::deviceIoError, "sync directory");
  }
  stored_ = files_;
}

std::unique_ptr<SaveLock> WebFileSystem::lockForSave(const std::string& scoreFileName,
                                                     int timeoutMs) {
  const std::string where = "lock for saving " + scoreFileName;
  if (locksHeld_ > 0) return std::make_unique<WebSaveLock>(locksHeld_);
  if (rimoJsLockForSave(timeoutMs) == 0) return nullptr;
  auto lock = std::make_unique<WebSaveLock>(locksHeld_);
  readStoredFiles(where);
  return lock;
}

std::string WebFileSystem::temporaryNameBeside(const std::string& fileName) {
  return fileName + ".save-" + std::to_string(++temporaryFiles_) + ".tmp";
}

}  // namespace rimo
