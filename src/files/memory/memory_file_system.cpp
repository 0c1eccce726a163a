#include "files/memory/memory_file_system.h"

#include <algorithm>
#include <cstring>

namespace rimo {
namespace {

// One file's bytes, as a disk's files are: a call of the other kind, or any
// call after close, is failure 52.
class MemoryFile final : public FileHandle {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string name, MemoryAccess access,
             std::uint64_t maxBytes)
      : node_(std::move(node)), name_(std::move(name)), access_(access), maxBytes_(maxBytes) {}

  std::size_t read(std::span<std::byte> out) override {
    const std::size_t count = readAt(offset_, out);
    offset_ += count;
    return count;
  }
  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override {
    require(access_ == MemoryAccess::reading, "read");
    if (offset >= node_->bytes.size()) return 0;
    const std::size_t count = std::min<std::uint64_t>(out.size(), node_->bytes.size() - offset);
    std::memcpy(out.data(), node_->bytes.data() + offset, count);
    return count;
  }
  void write(std::span<const std::byte> bytes) override {
    require(access_ != MemoryAccess::reading, "write");
    if (bytes.size() > maxBytes_ - std::min<std::uint64_t>(maxBytes_, node_->bytes.size())) {
      throw Failure(FailureNumber::diskFull, "write " + name_);
    }
    node_->bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void sync() override {
    require(true, "sync");
    if (access_ != MemoryAccess::staging) node_->synced = node_->bytes;
  }
  void close() override {
    require(true, "close");
    open_ = false;
  }

 private:
  void require(bool allowed, const char* operation) const {
    if (!open_ || !allowed)
      throw Failure(FailureNumber::badFileNameOrNumber, std::string(operation) + " " + name_);
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string name_;
  MemoryAccess access_;
  std::uint64_t maxBytes_;
  std::uint64_t offset_ = 0;
  bool open_ = true;
};

// Marks its file system locked for as long as it lives.
class MemoryLock final : public SaveLock {
 public:
  explicit MemoryLock(std::shared_ptr<bool> locked) : locked_(std::move(locked)) {
    *locked_ = true;
  }
  ~MemoryLock() override { *locked_ = false; }
  MemoryLock(const MemoryLock&) = delete;
  MemoryLock& operator=(const MemoryLock&) = delete;

 private:
  std::shared_ptr<bool> locked_;
};

Failure missing(const std::string& where) { return Failure(FailureNumber::fileNotFound, where); }

}  // namespace

std::unique_ptr<FileHandle> openMemoryFile(std::shared_ptr<MemoryFileSystem::Node> node,
                                           std::string name, MemoryAccess access,
                                           std::uint64_t maxBytes) {
  return std::make_unique<MemoryFile>(std::move(node), std::move(name), access, maxBytes);
}

void MemoryFileSystem::putFile(const std::string& name, const std::string& bytes) {
  auto node = std::make_shared<Node>(Node{bytes, bytes});
  names_[name] = node;
  syncedNames_[name] = std::move(node);
}

void MemoryFileSystem::replaceAll(const Files& files) {
  names_.clear();
  syncedNames_.clear();
  for (const auto& [name, bytes] : files) putFile(name, bytes);
}

std::optional<std::string> MemoryFileSystem::file(const std::string& name) const {
  const auto found = names_.find(name);
  if (found == names_.end()) return std::nullopt;
  return found->second->bytes;
}

std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> result;
  for (const auto& [name, node] : names_) result.push_back(name);
  return result;
}

MemoryFileSystem::Files MemoryFileSystem::files() const {
  Files result;
  for (const auto& [name, node] : names_) result[name] = node->bytes;
  return result;
}

MemoryFileSystem::Files MemoryFileSystem::durableFiles() const {
  Files result;
  for (const auto& [name, node] : syncedNames_) result[name] = node->synced;
  return result;
}

std::unique_ptr<FileHandle> MemoryFileSystem::openForReading(const std::string& name) {
  const auto found = names_.find(name);
  if (found == names_.end()) throw missing("open " + name);
  return openMemoryFile(found->second, name, MemoryAccess::reading);
}

std::unique_ptr<FileHandle> MemoryFileSystem::createNew(const std::string& name) {
  if (names_.contains(name)) throw Failure(FailureNumber::fileAlreadyExists, "create " + name);
  auto node = std::make_shared<Node>();
  names_[name] = node;
  return openMemoryFile(node, name, MemoryAccess::writing);
}

void MemoryFileSystem::remove(const std::string& name) {
  if (names_.erase(name) == 0) throw missing("remove " + name);
}

void MemoryFileSystem::renameOver(const std::string& from, const std::string& to) {
  const auto found = names_.find(from);
  if (found == names_.end()) throw missing("rename " + from + " to " + to);
  auto node = found->second;
  names_.erase(found);
  names_[to] = std::move(node);
}

void MemoryFileSystem::syncDirectory() { syncedNames_ = names_; }

std::unique_ptr<SaveLock> MemoryFileSystem::lockForSave(const std::string& /*scoreFileName*/,
                                                        int /*timeoutMs*/) {
  if (*locked_) return nullptr;
  return std::make_unique<MemoryLock>(locked_);
}

std::string MemoryFileSystem::listAddress(const std::string& scoreFileName) {
  const std::size_t slash = scoreFileName.rfind('/');
  return slash == std::string::npos ? address_ : address_ + scoreFileName.substr(0, slash);
}

std::string MemoryFileSystem::temporaryNameBeside(const std::string& fileName) {
  return fileName + ".save-" + std::to_string(++temporaries_) + ".tmp";
}

}  // namespace rimo
