// The base of every test wrapper over another file system: each call goes
// to the inner one unless the wrapper overrides it. A method the seam gains
// is forwarded here once and so reaches every wrapper.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "console/file_system.h"

namespace rimo::test {

class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner) : inner_(inner) {}

  std::unique_ptr<FileHandle> openForReading(const std::string& name) override {
    return inner_.openForReading(name);
  }
  std::unique_ptr<FileHandle> createNew(const std::string& name) override {
    return inner_.createNew(name);
  }
  void remove(const std::string& name) override { inner_.remove(name); }
  void renameOver(const std::string& from, const std::string& to) override {
    inner_.renameOver(from, to);
  }
  void syncDirectory() override { inner_.syncDirectory(); }
  std::string saveTargetOf(const std::string& name) override { return inner_.saveTargetOf(name); }
  std::unique_ptr<SaveLock> lockForSave(const std::string& scoreFileName, int timeoutMs) override {
    return inner_.lockForSave(scoreFileName, timeoutMs);
  }
  std::unique_ptr<SaveLock> waitForSaveLock(const std::string& scoreFileName, int timeoutMs,
                                            const std::function<bool()>& goOn) override {
    return inner_.waitForSaveLock(scoreFileName, timeoutMs, goOn);
  }
  std::string temporaryNameBeside(const std::string& fileName) override {
    return inner_.temporaryNameBeside(fileName);
  }
  std::string listAddress(const std::string& scoreFileName) override {
    return inner_.listAddress(scoreFileName);
  }
  FileSystem* playersOwnFiles() override { return inner_.playersOwnFiles(); }
  std::optional<FileNotice> takeNotice() override { return inner_.takeNotice(); }
  FileSystem* standInFiles() override { return inner_.standInFiles(); }

 protected:
  FileSystem& inner() { return inner_; }

 private:
  FileSystem& inner_;
};

}  // namespace rimo::test
