// numberText: a single-precision value rounded to 7 significant digits from
// its exact decimal value, so that halves round up as they do on paper.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/screen.h"

namespace rimo {
namespace {

constexpr int kSignificantDigits = 7;
constexpr std::uint32_t kTenToSignificant = 10'000'000;
// The widest fixed form: E >= -7 and E + N <= 7.
constexpr int kLowestFixedExponent = -7;
constexpr int kHighestFixedPlace = 7;

// A non-negative integer in base 10^9 limbs, least significant first; wide
// enough for every float times the power of 5 that makes it whole.
class BigInteger {
 public:
  explicit BigInteger(std::uint32_t value) {
    limbs_.push_back(value % kBase);
    carryFrom(value / kBase);
  }

  void multiplyByPowerOf2(int exponent) { multiplyByPower(exponent, 30, 1u << 30, 2); }
  void multiplyByPowerOf5(int exponent) { multiplyByPower(exponent, 13, 1'220'703'125u, 5); }

  std::string decimalDigits() const {
    std::string digits = std::to_string(limbs_.back());
    for (auto limb = limbs_.rbegin() + 1; limb != limbs_.rend(); ++limb) {
      const std::string part = std::to_string(*limb);
      digits.append(kLimbDigits - part.size(), '0').append(part);
    }
    return digits;
  }

 private:
  static constexpr std::uint32_t kBase = 1'000'000'000;
  static constexpr std::size_t kLimbDigits = 9;

  // Multiplies by base^exponent in steps of base^chunkExponent (= chunkFactor).
  void multiplyByPower(int exponent, int chunkExponent, std::uint32_t chunkFactor,
                       std::uint32_t base) {
    for (; exponent >= chunkExponent; exponent -= chunkExponent) multiply(chunkFactor);
    std::uint32_t rest = 1;
    for (; exponent > 0; --exponent) rest *= base;
    multiply(rest);
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs_) {
      const std::uint64_t product = std::uint64_t{limb} * factor + carry;
      limb = static_cast<std::uint32_t>(product % kBase);
      carry = product / kBase;
    }
    carryFrom(carry);
  }

  void carryFrom(std::uint64_t carry) {
    for (; carry != 0; carry /= kBase) limbs_.push_back(static_cast<std::uint32_t>(carry % kBase));
  }

  std::vector<std::uint32_t> limbs_;
};

// digits × 10^exponent; digits has no leading zero.
struct ExactDecimal {
  std::string digits;
  int exponent;
};

// significand × 10^exponent with 1 <= significand < 10^7, no trailing zero.
struct RoundedDecimal {
  std::uint32_t significand;
  int exponent;
};

// The exact decimal value of a finite, non-zero magnitude: m × 2^e is
// m × 5^-e × 10^e when e < 0.
ExactDecimal exactDecimal(float magnitude) {
  const auto bits = std::bit_cast<std::uint32_t>(magnitude);
  const std::uint32_t exponentField = bits >> 23 & 0xFF;
  std::uint32_t mantissa = bits & 0x7FFFFF;
  int binaryExponent = -149;
  if (exponentField != 0) {
    mantissa |= 0x800000;
    binaryExponent = static_cast<int>(exponentField) - 150;
  }
  // Fewer powers of 5 to multiply: whole numbers need none at all.
  const int trailingZeros = std::countr_zero(mantissa);
  mantissa >>= trailingZeros;
  binaryExponent += trailingZeros;

  BigInteger whole(mantissa);
  if (binaryExponent >= 0) {
    whole.multiplyByPowerOf2(binaryExponent);
    return {whole.decimalDigits(), 0};
  }
  whole.multiplyByPowerOf5(-binaryExponent);
  return {whole.decimalDigits(), binaryExponent};
}

// Half or more of the last kept digit rounds up, carrying as far as needed.
RoundedDecimal roundToSignificant(const ExactDecimal& exact) {
  const std::size_t kept = std::min(exact.digits.size(), std::size_t{kSignificantDigits});
  RoundedDecimal rounded{static_cast<std::uint32_t>(std::stoul(exact.digits.substr(0, kept))),
                         exact.exponent + static_cast<int>(exact.digits.size() - kept)};
  if (kept < exact.digits.size() && exact.digits[kept] >= '5') ++rounded.significand;
  if (rounded.significand == kTenToSignificant) {
    rounded.significand /= 10;
    ++rounded.exponent;
  }
  for (; rounded.significand % 10 == 0; rounded.significand /= 10) ++rounded.exponent;
  return rounded;
}

// Texts are built by appending: GCC 12 warns falsely (-Wrestrict) on
// "literal" + std::string.
std::string fixedForm(const std::string& digits, int exponent) {
  const int place = exponent + static_cast<int>(digits.size());
  std::string text;
  if (exponent >= 0) {
    text.append(digits).append(exponent, '0');
  } else if (place > 0) {
    text.append(digits, 0, place).append(1, '.').append(digits, place);
  } else {
    text.append(1, '.').append(-place, '0').append(digits);
  }
  return text;
}

std::string exponentForm(const std::string& digits, int exponent) {
  std::string text(1, digits[0]);
  if (digits.size() > 1) text.append(1, '.').append(digits, 1);
  const int power = exponent + static_cast<int>(digits.size()) - 1;
  text.append(power < 0 ? "E-" : "E+");
  const std::string magnitude = std::to_string(std::abs(power));
  if (magnitude.size() < 2) text.append(1, '0');
  return text.append(magnitude);
}

std::string magnitudeText(float magnitude) {
  if (magnitude == 0) return "0";
  // Our own choice: the machine never showed these.
  if (std::isnan(magnitude)) return "NAN";
  if (std::isinf(magnitude)) return "INF";
  const RoundedDecimal rounded = roundToSignificant(exactDecimal(magnitude));
  const std::string digits = std::to_string(rounded.significand);
  const int place = rounded.exponent + static_cast<int>(digits.size());
  if (rounded.exponent >= kLowestFixedExponent && place <= kHighestFixedPlace) {
    return fixedForm(digits, rounded.exponent);
  }
  return exponentForm(digits, rounded.exponent);
}

}  // namespace

std::string numberText(float value) {
  const bool negative = value < 0;  // false for negative zero and NaN
  std::string text(1, negative ? '-' : ' ');
  return text.append(magnitudeText(std::fabs(value))).append(1, ' ');
}

}  // namespace rimo
