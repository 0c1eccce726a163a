// The tests' wrappers over a file system pass on what they do not change,
// the questions without a failure of their own included.
#include "support/forwarding_file_system.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "files/memory/memory_file_system.h"
#include "support/faulty_file_system.h"

namespace rimo {
namespace {

// A folder as a shared one answers: a link's target, a notice, a stand-in.
class SharedLikeFiles final : public MemoryFileSystem {
 public:
  std::string saveTargetOf(const std::string& name) override { return "elsewhere/" + name; }
  FileSystem* playersOwnFiles() override { return &own; }
  std::optional<FileNotice> takeNotice() override { return std::exchange(notice, std::nullopt); }
  FileSystem* standInFiles() override { return &own; }

  MemoryFileSystem own;
  std::optional<FileNotice> notice = FileNotice::savesUnlocked;
};

TEST(ForwardingFileSystem, EveryWrapperPassesOnTheQuestionsItDoesNotChange) {
  SharedLikeFiles inner;
  test::ForwardingFileSystem forwarding(inner);
  test::FaultyFileSystem faulty(forwarding);
  EXPECT_EQ(faulty.saveTargetOf("rimo.dat"), "elsewhere/rimo.dat");
  EXPECT_EQ(faulty.temporaryNameBeside("rimo.dat"), "rimo.dat.save-1.tmp");
  EXPECT_EQ(faulty.playersOwnFiles(), &inner.own);
  EXPECT_EQ(faulty.standInFiles(), &inner.own);
  EXPECT_EQ(faulty.takeNotice(), FileNotice::savesUnlocked);
  EXPECT_EQ(faulty.takeNotice(), std::nullopt) << "once a run";
}

}  // namespace
}  // namespace rimo
