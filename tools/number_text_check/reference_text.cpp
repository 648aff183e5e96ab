/*
 * Turns a bit pattern into its expected text using integers only. Eight exact leading digits are
 * rounded to seven and stripped of trailing zeros; the digits left and their power of ten then
 * decide between fixed and exponent notation.
 */
#include "reference_text.h"

#include "exact_decimal.h"

namespace {

// The kept digits d1..dn as an integer with no trailing zeros, and e, the
// power of ten of dn: magnitude = digits * 10^last_digit_power.
struct KeptDigits {
  std::uint32_t digits;
  int count;
  int last_digit_power;
};

// For 1234567.5 the eight digits 12345675 end in 5, so they become 1234568.
KeptDigits keep_seven_digits(LeadingDigits exact) {
  // Zero must leave early, since the stripping loop below would never end on it.
  if (exact.digits == 0) return {0, 1, 0};
  std::uint32_t seven = exact.digits / 10;
  int first_power = exact.first_digit_power;
  if (exact.digits % 10 >= 5) {
    ++seven;
    // 9999999 + 1: the nines become a single 1 one power of ten higher.
    if (seven == 10000000) {
      seven = 1000000;
      ++first_power;
    }
  }
  KeptDigits kept{seven, 7, first_power - 6};
  while (kept.digits % 10 == 0) {
    kept.digits /= 10;
    --kept.count;
    ++kept.last_digit_power;
  }
  return kept;
}

// put checks no bound; the longest text, such as "-1.401298E-45", takes 13 of the 16 characters.
struct TextBuilder {
  ReferenceText text{};
  void put(char c) { text.chars[text.length++] = c; }
};

void put_digits(TextBuilder& out, const char* digits, int from, int to) {
  for (int i = from; i < to; ++i) out.put(digits[i]);
}

}  // namespace

ReferenceText reference_number_text(std::uint32_t bits) {
  const bool negative = (bits >> 31) != 0 && (bits & 0x7FFFFFFFu) != 0;
  const KeptDigits kept = keep_seven_digits(leading_digits(bits));

  char digits[7] = {};
  std::uint32_t rest = kept.digits;
  for (int i = kept.count - 1; i >= 0; --i) {
    digits[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }

  TextBuilder out;
  out.put(negative ? '-' : ' ');
  const int n = kept.count;
  const int e = kept.last_digit_power;
  const int ahead_of_point = e + n;
  // 0.1234567 has e = -7 and stays fixed; 0.01234567 has e = -8 and takes an exponent, as does
  // 10^7 with eight places ahead of the point.
  if (e >= -7 && e <= 7 && ahead_of_point <= 7) {
    if (ahead_of_point >= n) {
      put_digits(out, digits, 0, n);
      for (int i = 0; i < e; ++i) out.put('0');
    } else if (ahead_of_point > 0) {
      put_digits(out, digits, 0, ahead_of_point);
      out.put('.');
      put_digits(out, digits, ahead_of_point, n);
    } else {
      out.put('.');
      for (int i = 0; i < -ahead_of_point; ++i) out.put('0');
      put_digits(out, digits, 0, n);
    }
  } else {
    out.put(digits[0]);
    if (n > 1) {
      out.put('.');
      put_digits(out, digits, 1, n);
    }
    // Two digits suffice, as exponents run from -45 to 38.
    const int exponent = e + n - 1;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    out.put('E');
    out.put(exponent < 0 ? '-' : '+');
    out.put(static_cast<char>('0' + magnitude / 10));
    out.put(static_cast<char>('0' + magnitude % 10));
  }
  return out.text;
}
