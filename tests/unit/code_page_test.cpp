#include "console/code_page.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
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

// The C library's own converter, as an independent reference.
class LibraryConverter {
 public:
  LibraryConverter() : descriptor_(iconv_open("CP437", "UTF-8")) {}
  ~LibraryConverter() { iconv_close(descriptor_); }
  LibraryConverter(const LibraryConverter&) = delete;
  LibraryConverter& operator=(const LibraryConverter&) = delete;

  // iconv_open's failure is the descriptor (iconv_t)-1.
  bool available() const { return reinterpret_cast<std::intptr_t>(descriptor_) != -1; }
  std::optional<unsigned char> byteOf(std::string utf8) {
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    char out[8];
    char* in = utf8.data();
    char* outNext = out;
    std::size_t inLeft = utf8.size();
    std::size_t outLeft = sizeof out;
    if (iconv(descriptor_, &in, &inLeft, &outNext, &outLeft) == static_cast<std::size_t>(-1) ||
        inLeft != 0 || outNext - out != 1) {
      return std::nullopt;
    }
    return static_cast<unsigned char>(out[0]);
  }

 private:
  iconv_t descriptor_;
};

std::string utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | c >> 6);
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | c >> 12);
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | c >> 18);
    s += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    s += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

TEST(CodePageTest, AgreesWithTheCLibraryOnEveryCharacter) {
  LibraryConverter library;
  ASSERT_TRUE(library.available()) << "iconv has no CP437 conversion";
  int mapped = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // The C library drops the language tags instead of refusing them.
    if (c >= 0xE0000 && c <= 0xE007F) continue;
    const std::string utf8 = utf8Of(c);
    const std::optional<unsigned char> byte = cp437Byte(utf8);
    ASSERT_EQ(byte, library.byteOf(utf8)) << "U+" << std::hex << static_cast<unsigned>(c);
    mapped += byte.has_value();
  }
  EXPECT_EQ(mapped, 256);
}

TEST(CodePageTest, RefusesMalformedUtf8) {
  // Overlong forms, surrogates, beyond U+10FFFF, stray and missing continuations.
  for (const char* text : {"\xC1\xA1", "\xE0\x81\xA1", "\xF0\x80\x81\xA1", "\xED\xA0\x80",
                           "\xF4\x90\x80\x80", "\x80", "\xC3\xC3", "\xE2\x94"}) {
    EXPECT_EQ(cp437Byte(text), std::nullopt) << testing::PrintToString(text);
    EXPECT_THROW(cp437(text), std::invalid_argument);
  }
}

}  // namespace
}  // namespace rimo
