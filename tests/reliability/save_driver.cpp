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
#include "support/forwarding_file_system.h"
#include "support/save_one_entry.h"

namespace {

// The real files, with a pause before every rename.
class SlowRenames final : public rimo::test::ForwardingFileSystem {
 public:
  SlowRenames(rimo::FileSystem& inner, int holdMs) : ForwardingFileSystem(inner), holdMs_(holdMs) {}

  void renameOver(const std::string& from, const std::string& to) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs_));
    ForwardingFileSystem::renameOver(from, to);
  }

 private:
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
