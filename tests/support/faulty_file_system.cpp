#include "support/faulty_file_system.h"

#include <algorithm>
#include <cstring>

namespace rimo::test {
namespace {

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

}  // namespace

bool saveLockHeld(FileSystem& files) { return files.lockForSave("rimo.dat", 0) == nullptr; }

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
  return std::make_unique<FaultyFile>(inner().openForReading(name), name, *this);
}

std::unique_ptr<FileHandle> FaultyFileSystem::createNew(const std::string& name) {
  if (auto failure = check(FileCall::createNew, "create " + name)) throw *failure;
  return std::make_unique<FaultyFile>(inner().createNew(name), name, *this);
}

void FaultyFileSystem::remove(const std::string& name) {
  if (auto failure = check(FileCall::remove, "remove " + name)) throw *failure;
  inner().remove(name);
}

void FaultyFileSystem::renameOver(const std::string& from, const std::string& to) {
  if (auto failure = check(FileCall::renameOver, "rename " + from + " to " + to)) throw *failure;
  inner().renameOver(from, to);
}

std::unique_ptr<SaveLock> FaultyFileSystem::lockForSave(const std::string& scoreFileName,
                                                        int timeoutMs) {
  if (auto failure = check(FileCall::lockForSave, "lock for " + scoreFileName)) throw *failure;
  return inner().lockForSave(scoreFileName, timeoutMs);
}

std::unique_ptr<SaveLock> FaultyFileSystem::waitForSaveLock(const std::string& scoreFileName,
                                                            int timeoutMs,
                                                            const std::function<bool()>& goOn) {
  if (auto failure = check(FileCall::lockForSave, "lock for " + scoreFileName)) throw *failure;
  return inner().waitForSaveLock(scoreFileName, timeoutMs, goOn);
}

void FaultyFileSystem::syncDirectory() {
  if (auto failure = check(FileCall::syncDirectory, "sync directory")) throw *failure;
  inner().syncDirectory();
}

}  // namespace rimo::test
