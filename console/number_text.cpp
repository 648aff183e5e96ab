// The console number text: seven significant digits of the exact decimal
// value, fixed notation where it fits, exponent notation otherwise.
#include "number_text.h"

#include <bit>
#include <cstdint>

namespace {

constexpr int SIGNIFICANT_DIGITS = 7;

// An unsigned integer in base 10^9, least significant limb first. Large
// enough for every float's exact decimal form (m * 5^149 is under 10^113).
struct BigDecimal {
  static constexpr std::uint32_t BASE = 1000000000;
  std::uint32_t limbs[16];
  int count;

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < count; ++i) {
      const std::uint64_t v = std::uint64_t{limbs[i]} * factor + carry;
      limbs[i] = static_cast<std::uint32_t>(v % BASE);
      carry = v / BASE;
    }
    while (carry > 0) {
      limbs[count++] = static_cast<std::uint32_t>(carry % BASE);
      carry /= BASE;
    }
  }
};

// The significant decimal digits of a magnitude, and the power of ten of
// the last one.
struct Digits {
  char d[128];
  int n;
  int exponent;
};

Digits exact_digits(std::uint32_t mantissa, int binary_exponent) {
  while ((mantissa & 1) == 0) {
    mantissa >>= 1;
    ++binary_exponent;
  }
  BigDecimal big{{mantissa % BigDecimal::BASE, mantissa / BigDecimal::BASE}, mantissa >= BigDecimal::BASE ? 2 : 1};
  Digits out{};
  if (binary_exponent >= 0) {
    for (int k = binary_exponent; k > 0; k -= 29) big.multiply(std::uint32_t{1} << (k < 29 ? k : 29));
  } else {
    // m * 2^-k = m * 5^k / 10^k
    out.exponent = binary_exponent;
    for (int k = -binary_exponent; k > 0; k -= 13) {
      std::uint32_t f = 1;
      for (int i = 0; i < (k < 13 ? k : 13); ++i) f *= 5;
      big.multiply(f);
    }
  }
  for (int i = big.count - 1; i >= 0; --i) {
    char limb[9];
    std::uint32_t v = big.limbs[i];
    for (int j = 8; j >= 0; --j) {
      limb[j] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    int j = 0;
    if (i == big.count - 1)
      while (j < 8 && limb[j] == '0') ++j;
    for (; j < 9; ++j) out.d[out.n++] = limb[j];
  }
  return out;
}

// Keeps seven digits, the eighth deciding, and drops trailing zeros.
void round_to_significant(Digits& digits) {
  if (digits.n > SIGNIFICANT_DIGITS) {
    const bool up = digits.d[SIGNIFICANT_DIGITS] >= '5';
    digits.exponent += digits.n - SIGNIFICANT_DIGITS;
    digits.n = SIGNIFICANT_DIGITS;
    if (up) {
      int i = SIGNIFICANT_DIGITS - 1;
      while (i >= 0 && digits.d[i] == '9') digits.d[i--] = '0';
      if (i >= 0) {
        ++digits.d[i];
      } else {
        digits.d[0] = '1';
        digits.n = 1;
        digits.exponent += SIGNIFICANT_DIGITS;
      }
    }
  }
  while (digits.n > 1 && digits.d[digits.n - 1] == '0') {
    --digits.n;
    ++digits.exponent;
  }
}

}  // namespace

NumberText console_format_number(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const std::uint32_t field = (bits >> 23) & 0xff;
  const std::uint32_t fraction = bits & 0x7fffff;

  NumberText text{};
  auto put = [&text](char c) { text.chars[text.length++] = c; };
  put((bits >> 31) != 0 && (field | fraction) != 0 ? '-' : ' ');

  Digits digits{};
  if ((field | fraction) == 0) {
    digits.d[0] = '0';
    digits.n = 1;
  } else if (field == 0) {
    digits = exact_digits(fraction, -149);
  } else {
    digits = exact_digits(fraction | 0x800000, static_cast<int>(field) - 150);
  }
  round_to_significant(digits);

  const int n = digits.n;
  const int e = digits.exponent;
  const int point = e + n;  // digits ahead of the decimal point
  if (e >= -SIGNIFICANT_DIGITS && e <= SIGNIFICANT_DIGITS && point <= SIGNIFICANT_DIGITS) {
    if (point >= n) {
      for (int i = 0; i < n; ++i) put(digits.d[i]);
      for (int i = 0; i < e; ++i) put('0');
    } else if (point > 0) {
      for (int i = 0; i < point; ++i) put(digits.d[i]);
      put('.');
      for (int i = point; i < n; ++i) put(digits.d[i]);
    } else {
      put('.');
      for (int i = 0; i < -point; ++i) put('0');
      for (int i = 0; i < n; ++i) put(digits.d[i]);
    }
  } else {
    put(digits.d[0]);
    if (n > 1) {
      put('.');
      for (int i = 1; i < n; ++i) put(digits.d[i]);
    }
    const int power = point - 1;
    const int magnitude = power < 0 ? -power : power;
    put('E');
    put(power < 0 ? '-' : '+');
    put(static_cast<char>('0' + magnitude / 10));
    put(static_cast<char>('0' + magnitude % 10));
  }
  return text;
}
