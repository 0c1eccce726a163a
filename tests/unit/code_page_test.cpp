#include "console/code_page.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace rimo {
namespace {

TEST(CodePageTest, FinnishLettersAndOthers) {
  struct Case {
    const char* utf8;
    int byte;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"ä", 0x84}, {"ö", 0x94}, {"å", 0x86}, {"Ä", 0x8E}, {"Ö", 0x99}, {"Å", 0x8F},
      {"a", 0x61}, {" ", 0x20}, {"~", 0x7E}, {"é", 0x82}, {"ü", 0x81}, {"ß", 0xE1},
      {"½", 0xAB}, {"─", 0xC4}, {"█", 0xDB}, {"\u00A0", 0xFF},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(cp437Byte(c.utf8), std::optional<unsigned char>(c.byte)) << c.utf8;
  }
}

TEST(CodePageTest, NoByteForOtherTextsOrBrokenUtf8) {
  for (const char* text : {"€", "õ", "😀", "", "ab", "äö", "\xC3", "\xE4", "\xFF"}) {
    EXPECT_EQ(cp437Byte(text), std::nullopt) << text;
  }
}

TEST(CodePageTest, WholeTexts) {
  EXPECT_EQ(cp437("Äänet päällä"), "\x8E\x84net p\x84\x84ll\x84");
  EXPECT_EQ(cp437(""), "");
  EXPECT_THROW(cp437("5 €"), std::invalid_argument);
  EXPECT_THROW(cp437("p\xC3"), std::invalid_argument);
}

}  // namespace
}  // namespace rimo
