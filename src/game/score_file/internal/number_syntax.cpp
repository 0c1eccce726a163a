#include "game/score_file/internal/number_syntax.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace rimo {
namespace {

bool isDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }
bool isExponentLetter(unsigned char byte) {
  return byte == 'E' || byte == 'e' || byte == 'D' || byte == 'd';
}

// Exact singles, so that one multiplication or division rounds once.
constexpr std::array<float, 11> kPowersOfTen = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
constexpr int kExactDigits = 7;  // below 2^24, so the digits are an exact single
// Far enough out that every kept mantissa overflows or vanishes.
constexpr std::int64_t kPrintedExponentLimit = 100'000;

// strtof rounds once; the text has no decimal point, so the locale does not
// matter.
float roundedBySystem(const char* digits, int count, bool sticky, std::int64_t exponent) {
  std::string text(digits, count);
  if (sticky) {
    text += '1';
    --exponent;
  }
  exponent = std::clamp(exponent, -kPrintedExponentLimit, kPrintedExponentLimit);
  text += 'e';
  text += std::to_string(exponent);
  return std::strtof(text.c_str(), nullptr);
}

}  // namespace

bool DecimalScanner::take(unsigned char byte) {
  switch (phase_) {
    case Phase::start:
    case Phase::whole:
    case Phase::fraction:
      if (takeMantissa(byte)) return true;
      break;
    case Phase::exponentStart:
    case Phase::exponentDigits:
      if (takeExponent(byte)) return true;
      break;
    case Phase::done:
      return false;
  }
  phase_ = Phase::done;
  return false;
}

bool DecimalScanner::takeMantissa(unsigned char byte) {
  if (isDigit(byte)) {
    addDigit(byte - '0', phase_ == Phase::fraction);
    if (phase_ == Phase::start) phase_ = Phase::whole;
    return true;
  }
  if (phase_ == Phase::start && (byte == '+' || byte == '-')) {
    negative_ = byte == '-';
    phase_ = Phase::whole;
    return true;
  }
  if (phase_ != Phase::fraction && byte == '.') {
    phase_ = Phase::fraction;
    return true;
  }
  if (isExponentLetter(byte)) {
    phase_ = Phase::exponentStart;
    return true;
  }
  return false;
}

bool DecimalScanner::takeExponent(unsigned char byte) {
  if (phase_ == Phase::exponentStart && (byte == '+' || byte == '-')) {
    exponentNegative_ = byte == '-';
    phase_ = Phase::exponentDigits;
    return true;
  }
  if (!isDigit(byte)) return false;
  phase_ = Phase::exponentDigits;
  writtenExponent_ = std::min(writtenExponent_ * 10 + (byte - '0'), kExponentLimit);
  return true;
}

void DecimalScanner::addDigit(int digit, bool inFraction) {
  anyDigit_ = true;
  if (keptCount_ == 0 && digit == 0) {
    if (inFraction) --scale_;
    return;
  }
  if (keptCount_ < kKeptDigits) {
    kept_[keptCount_++] = static_cast<char>('0' + digit);
    if (inFraction) --scale_;
    return;
  }
  if (digit != 0) sticky_ = true;
  if (!inFraction) ++scale_;
}

std::optional<float> DecimalScanner::value() const {
  if (keptCount_ == 0) return anyDigit_ && negative_ ? -0.0f : 0.0f;
  int count = keptCount_;
  std::int64_t exponent = scale_ + (exponentNegative_ ? -writtenExponent_ : writtenExponent_);
  if (!sticky_) {
    for (; count > 1 && kept_[count - 1] == '0'; --count) ++exponent;
  }
  float magnitude = 0;
  if (!sticky_ && count <= kExactDigits && exponent >= -10 && exponent <= 10) {
    std::uint32_t whole = 0;
    for (int i = 0; i < count; ++i) whole = whole * 10 + static_cast<std::uint32_t>(kept_[i] - '0');
    const float power = kPowersOfTen[static_cast<std::size_t>(std::abs(exponent))];
    magnitude =
        exponent >= 0 ? static_cast<float>(whole) * power : static_cast<float>(whole) / power;
  } else {
    magnitude = roundedBySystem(kept_.data(), count, sticky_, exponent);
    if (std::isinf(magnitude)) return std::nullopt;
  }
  return negative_ ? -magnitude : magnitude;
}

}  // namespace rimo
