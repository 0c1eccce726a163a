// One save, as the program's save step makes it on the real files of the
// current directory: `save_driver NAME SCORE [vukerimo [HOLD_MS]]`. The
// rimo edition unless "vukerimo" is given; HOLD_MS widens the window between
// reading the old file and the rename, as a slow disk would. Exit status 0
// when saved, 1 with the failure's message when not.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "console/file_system.h"
#include "files/posix/posix_file_system.h"
#include "support/save_one_entry.h"

namespace {

// The real files, with a pause before every rename.
class SlowRenames final : public rimo::FileSystem {
 public:
  SlowRenames(rimo::FileSystem& inner, int holdMs) : inner_(inner), holdMs_(holdMs) {}

  std::unique_ptr<rimo::FileHandle> openForReading(const std::string& name) override {
    return inner_.openForReading(name);
  }
  std::unique_ptr<rimo::FileHandle> createNew(const std::string& name) override {
    return inner_.createNew(name);
  }
  void remove(const std::string& name) override { inner_.remove(name); }
  void renameOver(const std::string& from, const std::string& to) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
    inner_.renameOver(from, to);
  }
  void syncDirectory() override { inner_.syncDirectory(); }
  std::string saveTargetOf(const std::string& name) override { return inner_.saveTargetOf(name); }
  std::unique_ptr<rimo::SaveLock> lockForSave(const std::string& name, int timeoutMs) override {
    return inner_.lockForSave(name, timeoutMs);
  }
  std::string temporaryNameBeside(const std::string& name) override {
    return inner_.temporaryNameBeside(name);
  }
  rimo::FileSystem* playersOwnFiles() override { return inner_.playersOwnFiles(); }
  std::string listAddress(const std::string& name) override { return inner_.listAddress(name); }
  std::optional<rimo::FileNotice> takeNotice() override { return inner_.takeNotice(); }

 private:
  rimo::FileSystem& inner_;
  int holdMs_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5) {
    std::fprintf(stderr, "usage: %s NAME SCORE [rimo|vukerimo [HOLD_MS]]\n", argv[0]);
    return 2;
  }
  const bool vukerimo = argc > 3 && std::string(argv[3]) == "vukerimo";
  const int holdMs = argc > 4 ? std::atoi(argv[4]) : 0;
  const std::unique_ptr<rimo::FileSystem> real = rimo::makeCurrentDirectoryFileSystem();
  SlowRenames slow(*real, holdMs);
  return rimo::test::saveOneEntry(holdMs > 0 ? static_cast<rimo::FileSystem&>(slow) : *real,
                                  vukerimo, argv[1], argv[2]);
}
