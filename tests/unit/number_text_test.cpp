// numberText: the text of a number as the game prints it and the score file
// stores it.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "console/screen.h"

namespace rimo {
namespace {

struct NumberCase {
  float value;
  const char* text;
};

TEST(NumberText, GivesTheTextOfEachValue) {
  const NumberCase cases[] = {
      {0.0f, " 0 "},
      {-0.0f, " 0 "},
      {5.0f, " 5 "},
      {120.0f, " 120 "},
      {-3.0f, "-3 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {2.5f, " 2.5 "},
      {1234567.0f, " 1234567 "},
      {12345678.0f, " 1.234568E+07 "},
      {12345665.0f, " 1.234567E+07 "},  // exact half rounds up
      {10000000.0f, " 1E+07 "},
      {0.0000001f, " .0000001 "},
      {0.00000001f, " 1E-08 "},
      {0.012345678f, " 1.234568E-02 "},
      {86399.99f, " 86399.99 "},
      {1999999.875f, " 2000000 "},  // the carry runs through every digit
      {1234566.5f, " 1234567 "},    // a half rounds up even from an even digit
      {-1234566.5f, "-1234567 "},   // and away from zero
      {9999999.0f, " 9999999 "},    // E + N = 7: still fixed
      {0.1234567f, " .1234567 "},   // E = -7: still fixed
      {1.5e-7f, " 1.5E-07 "},       // E = -8
      {1e38f, " 1E+38 "},           // 9.99999968...E+37 carries into the exponent
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
      {-std::numeric_limits<float>::min(), "-1.175494E-38 "},
      {std::numeric_limits<float>::infinity(), " INF "},
      {-std::numeric_limits<float>::infinity(), "-INF "},
      {std::numeric_limits<float>::quiet_NaN(), " NAN "},
  };
  for (const NumberCase& c : cases) {
    EXPECT_EQ(numberText(c.value), c.text) << "value " << c.value;
  }
}

// The reference: the exact decimal expansion from the C library (a float has
// fewer than 120 significant decimal digits), rounded half up by hand.
std::string referenceNumberText(float value) {
  if (value == 0) return " 0 ";
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(value)));
  std::string digits(1, exact[0]);
  digits.append(exact + 2, exact + 121);
  int power = std::atoi(std::strchr(exact, 'e') + 1);
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    for (; i >= 0 && kept[i] == '9'; --i) kept[i] = '0';
    if (i < 0) {
      kept = "1000000";
      ++power;
    } else {
      ++kept[i];
    }
  }
  kept.erase(kept.find_last_not_of('0') + 1);
  const int n = static_cast<int>(kept.size());
  const int e = power - n + 1;
  std::string body;
  if (e >= -7 && e + n <= 7) {
    // Place the point by padding zeros on both sides, then trim them.
    std::string padded = std::string(8, '0') + kept + std::string(8, '0');
    const int point = 8 + power + 1;
    body = padded.substr(0, point) + "." + padded.substr(point);
    body.erase(0, body.find_first_not_of('0'));
    body.erase(body.find_last_not_of('0') + 1);
    if (body.back() == '.') body.pop_back();
  } else {
    char exponent[8];
    std::snprintf(exponent, sizeof exponent, "E%+03d", power);
    body = kept.substr(0, 1) + (n > 1 ? "." + kept.substr(1) : "") + exponent;
  }
  return (value < 0 ? "-" : " ") + body + " ";
}

std::vector<float> sampleFloats() {
  std::mt19937 random(20240611);
  std::vector<float> values;
  std::uniform_int_distribution<std::uint32_t> anyBits;
  std::uniform_int_distribution<int> wholeNumbers(-100000, 100000);
  std::uniform_real_distribution<float> gameRange(0.0f, 86400.0f);
  while (values.size() < 60000) {
    const float v = std::bit_cast<float>(anyBits(random));
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(static_cast<float>(wholeNumbers(random)));
    values.push_back(gameRange(random));
  }
  return values;
}

TEST(NumberText, MatchesTheExactDecimalValueRoundedHalfUp) {
  for (const float v : sampleFloats()) {
    ASSERT_EQ(numberText(v), referenceNumberText(v)) << "bits " << std::bit_cast<std::uint32_t>(v);
  }
}

// Seven digits cannot tell every pair of floats apart (16777215 and 16777216
// both give 1.677722E+07), so the text read back need not be the value; it
// must be the float nearest to the text, which gives the same text again.
TEST(NumberText, ReadsBackAsAFloatWithTheSameText) {
  for (const float v : sampleFloats()) {
    const std::string text = numberText(v);
    const float readBack = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(numberText(readBack), text) << "bits " << std::bit_cast<std::uint32_t>(v);
  }
}

TEST(NumberText, ReadsBackExactlyForWholeNumbersOfUpToSevenDigits) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> wholeNumbers(-9999999, 9999999);
  std::vector<int> values = {0, 1, -1, 9999999, -9999999, 8388608, 1048576};
  for (int i = 0; i < 20000; ++i) values.push_back(wholeNumbers(random));
  for (const int n : values) {
    const auto v = static_cast<float>(n);
    ASSERT_EQ(std::strtof(numberText(v).c_str(), nullptr), v) << n;
  }
}

}  // namespace
}  // namespace rimo
