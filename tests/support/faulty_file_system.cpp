#include "support/faulty_file_system.h"

#include <algorithm>
#include <cstring>

namespace rimo::test {
namespace {

class MemoryFile final : public FileHandle {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::Node> node, std::string name)
      : node_(std::move(node)), name_(std::move(name)) {}

  std::size_t read(std::span<std::byte> out) override {
    requireOpen("read");
    const std::size_t count = std::min(out.size(), node_->bytes.size() - offset_);
    std::memcpy(out.data(), node_->bytes.data() + offset_, count);
    offset_ += count;
    return count;
  }
  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override {
    requireOpen("read");
    if (offset >= node_->bytes.size()) return 0;
    const std::size_t count = std::min(out.size(), node_->bytes.size() - offset);
    std::memcpy(out.data(), node_->bytes.data() + offset, count);
    return count;
  }
  void write(std::span<const std::byte> bytes) override {
    requireOpen("write");
    node_->bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  void sync() override {
    requireOpen("sync");
    node_->synced = node_->bytes;
  }
  void close() override {
    requireOpen("close");
    open_ = false;
  }

 private:
  void requireOpen(const std::string& operation) const {
    if (!open_) throw Failure(FailureNumber::badFileNameOrNumber, operation + " " + name_);
  }

  std::shared_ptr<MemoryFileSystem::Node> node_;
  std::string name_;
  std::size_t offset_ = 0;
  bool open_ = true;
};

class FaultyFile final : public FileHandle {
 public:
  FaultyFile(std::unique_ptr<FileHandle> inner, std::string name, FaultyFileSystem& files)
      : inner_(std::move(inner)), name_(std::move(name)), files_(files) {
    files_.countOpened(1);
  }
  ~FaultyFile() override { files_.countOpened(-1); }
  FaultyFile(const FaultyFile&) = delete;
  FaultyFile& operator=(const FaultyFile&) = delete;

  std::size_t read(std::span<std::byte> out) override {
    if (auto failure = files_.check(FileCall::read, "read " + name_)) throw *failure;
    if (files_.readLimit() != 0) out = out.first(std::min(out.size(), files_.readLimit()));
    return inner_->read(out);
  }
  std::size_t readAt(std::uint64_t offset, std::span<std::byte> out) override {
    if (auto failure = files_.check(FileCall::read, "read " + name_)) throw *failure;
    if (files_.readLimit() != 0) out = out.first(std::min(out.size(), files_.readLimit()));
    return inner_->readAt(offset, out);
  }
  void write(std::span<const std::byte> bytes) override {
    if (auto failure = files_.check(FileCall::write, "write " + name_)) {
      inner_->write(bytes.first(bytes.size() / 2));
      throw *failure;
    }
    inner_->write(bytes);
  }
  void sync() override {
    if (auto failure = files_.check(FileCall::sync, "sync " + name_)) throw *failure;
    inner_->sync();
  }
  void close() override {
    if (auto failure = files_.check(FileCall::close, "close " + name_)) throw *failure;
    inner_->close();
  }

 private:
  std::unique_ptr<FileHandle> inner_;
  std::string name_;
  FaultyFileSystem& files_;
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

void MemoryFileSystem::putFile(const std::string& name, const std::string& bytes) {
  auto node = std::make_shared<Node>(Node{bytes, bytes});
  names_[name] = node;
  syncedNames_[name] = node;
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

std::map<std::string, std::string> MemoryFileSystem::afterCrash() const {
  std::map<std::string, std::string> result;
  for (const auto& [name, node] : syncedNames_) result[name] = node->synced;
  return result;
}

bool MemoryFileSystem::exists(const std::string& name) { return names_.contains(name); }

std::unique_ptr<FileHandle> MemoryFileSystem::openForReading(const std::string& name) {
  const auto found = names_.find(name);
  if (found == names_.end()) throw missing("open " + name);
  return std::make_unique<MemoryFile>(found->second, name);
}

std::unique_ptr<FileHandle> MemoryFileSystem::createNew(const std::string& name) {
  if (names_.contains(name)) throw Failure(FailureNumber::fileAlreadyExists, "create " + name);
  auto node = std::make_shared<Node>();
  names_[name] = node;
  return std::make_unique<MemoryFile>(node, name);
}

void MemoryFileSystem::remove(const std::string& name) {
  if (names_.erase(name) == 0) throw missing("remove " + name);
}

void MemoryFileSystem::renameOver(const std::string& from, const std::string& to) {
  const auto found = names_.find(from);
  if (found == names_.end()) throw missing("rename " + from);
  auto node = found->second;
  names_.erase(found);
  names_[to] = node;
}

void MemoryFileSystem::syncDirectory() { syncedNames_ = names_; }

std::unique_ptr<SaveLock> MemoryFileSystem::lockForSave(const std::string& /*scoreFileName*/,
                                                        int /*timeoutMs*/) {
  // One thread: a lock already held would never be released while we wait.
  if (*locked_) return nullptr;
  return std::make_unique<MemoryLock>(locked_);
}

std::string MemoryFileSystem::temporaryNameBeside(const std::string& fileName) {
  return fileName + ".save-" + std::to_string(++temporaries_) + ".tmp";
}

void FaultyFileSystem::failCall(int n, FailureNumber number) {
  faults_.push_back({std::nullopt, n, number, false});
}

void FaultyFileSystem::failCall(FileCall call, int n, FailureNumber number, bool recurring) {
  faults_.push_back({call, n, number, recurring});
}

std::optional<Failure> FaultyFileSystem::check(FileCall call, const std::string& where) {
  calls_.push_back(where);
  if (crashed_ || (crashAt_ && callCount() >= *crashAt_)) {
    crashed_ = true;
    throw Crash{};
  }
  const int ofKind = ++callsOfKind_[call];
  for (const Fault& fault : faults_) {
    const int count = fault.call ? ofKind : callCount();
    if (fault.call && *fault.call != call) continue;
    if (count == fault.n || (fault.recurring && count > fault.n))
      return Failure(fault.number, where);
  }
  return std::nullopt;
}

std::unique_ptr<FileHandle> FaultyFileSystem::openForReading(const std::string& name) {
  if (auto failure = check(FileCall::openForReading, "open " + name)) throw *failure;
  return std::make_unique<FaultyFile>(inner_.openForReading(name), name, *this);
}

std::unique_ptr<FileHandle> FaultyFileSystem::createNew(const std::string& name) {
  if (auto failure = check(FileCall::createNew, "create " + name)) throw *failure;
  return std::make_unique<FaultyFile>(inner_.createNew(name), name, *this);
}

void FaultyFileSystem::remove(const std::string& name) {
  if (auto failure = check(FileCall::remove, "remove " + name)) throw *failure;
  inner_.remove(name);
}

void FaultyFileSystem::renameOver(const std::string& from, const std::string& to) {
  if (auto failure = check(FileCall::renameOver, "rename " + from + " to " + to)) throw *failure;
  inner_.renameOver(from, to);
}

std::unique_ptr<SaveLock> FaultyFileSystem::lockForSave(const std::string& scoreFileName,
                                                        int timeoutMs) {
  if (auto failure = check(FileCall::lockForSave, "lock for " + scoreFileName)) throw *failure;
  return inner_.lockForSave(scoreFileName, timeoutMs);
}

void FaultyFileSystem::syncDirectory() {
  if (auto failure = check(FileCall::syncDirectory, "sync directory")) throw *failure;
  inner_.syncDirectory();
}

}  // namespace rimo::test
