#include "console/temporary_name.h"

#include <gtest/gtest.h>

#include <string>

namespace rimo {
namespace {

TEST(TemporaryName, IsTheFileNameWithSixteenHexDigitsOfTheNumber) {
  EXPECT_EQ(temporaryNameWith("rimo.dat", 0x0123456789abcdefULL),
            "rimo.dat.save-0123456789abcdef.tmp");
  EXPECT_EQ(temporaryNameWith("vukerimo.dat", 0), "vukerimo.dat.save-0000000000000000.tmp");
  EXPECT_TRUE(isTemporaryNameOf(temporaryNameWith("rimo.dat", ~0ULL), "rimo.dat"));
}

// Only a save's own leftover of that very file is taken for one: a killed
// save's name is removed, any other file stays.
TEST(TemporaryName, RecognisesOnlyTheLeftoversOfItsFile) {
  struct Case {
    std::string name;
    bool leftover;
  };
  const Case cases[] = {
      {"rimo.dat.save-0123456789abcdef.tmp", true},
      {"rimo.dat.save-0123456789ABCDEF.tmp", false},
      {"rimo.dat.save-0123456789abcde.tmp", false},
      {"rimo.dat.save-0123456789abcdef0.tmp", false},
      {"rimo.dat.save-0123456789abcdeg.tmp", false},
      {"rimo.dat.save-0123456789abcdef.tmpx", false},
      {"rimo.dat.keep-0123456789abcdef.tmp", false},
      {"vukerimo.dat.save-0123456789abcdef.tmp", false},
      {"rimo.dat", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(isTemporaryNameOf(c.name, "rimo.dat"), c.leftover) << c.name;
}

}  // namespace
}  // namespace rimo
