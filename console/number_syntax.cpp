// One answer line read as one number: a radix integer (&H, &O, bare &) or a
// decimal number with blanks ignored inside it, an optional type mark, and
// nothing else. The reading runs left to right and the first fault found
// decides: a number that does not fit single precision is "Overflow" as soon
// as the number has been read, a type mark that does not fit it is "Type
// mismatch" as soon as the mark has been read, and only then is the rest of
// the line looked at. One pass over the line, no heap.
#include "number_syntax.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "the conversion rounds IEEE 754 double to IEEE 754 single");

// Only the blank character is a blank: the line editor turns Tab into
// blanks, and any other control character is an ordinary character.
constexpr char BLANK = ' ';

// Significant digits that are taken into a decimal value; further digits
// are dropped, not rounded in.
constexpr int MAX_SIGNIFICANT_DIGITS = 18;

// The written exponent and the digit-position scale saturate here, so that
// neither an exponent of a thousand digits nor a line of millions of digits
// overflows anything. SCALE_LIMIT is far beyond any line a machine can hold;
// EXPONENT_LIMIT is four times that, so a saturated exponent still outweighs
// any scale and keeps its sign and its verdict (overflow or zero).
constexpr std::int64_t SCALE_LIMIT = 1'000'000'000'000'000;
constexpr std::int64_t EXPONENT_LIMIT = 4 * SCALE_LIMIT;

// A decimal value of 10^DOUBLE_DIGITS_MAX or more is beyond the largest
// finite double (about 1.798e308); one below 10^DOUBLE_DIGITS_MIN is below
// half the smallest subnormal double (about 2.5e-324) and rounds to zero.
// Between the two the standard library's correctly rounded reading decides.
constexpr std::int64_t DOUBLE_DIGITS_MAX = 310;
constexpr std::int64_t DOUBLE_DIGITS_MIN = -330;

// Halfway between the largest finite single and 2^128: a double at or above
// it rounds (ties to even) beyond the largest finite single.
constexpr double SINGLE_ROUNDING_LIMIT =
    static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

struct Line {
  std::string_view text;
  std::size_t at;
};

bool at_end(const Line& line) { return line.at >= line.text.size(); }
char current(const Line& line) { return at_end(line) ? '\0' : line.text[line.at]; }

bool take(Line& line, char wanted) {
  if (at_end(line) || line.text[line.at] != wanted) return false;
  ++line.at;
  return true;
}

bool take_letter(Line& line, char upper) {
  return take(line, upper) || take(line, static_cast<char>(upper - 'A' + 'a'));
}

void skip_blanks(Line& line) {
  while (take(line, BLANK)) {
  }
}

bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit of the base (8 or 16), or -1.
int radix_digit(char c, unsigned base) {
  int value = -1;
  if (c >= '0' && c <= '9') value = c - '0';
  else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
  else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
  return value >= 0 && static_cast<unsigned>(value) < base ? value : -1;
}

constexpr NumberAnswer answer(NumberVerdict verdict) { return {verdict, 0.0f}; }

// The blanks behind the number (and its mark), then the end of the line.
NumberAnswer finish(Line& line, float value) {
  skip_blanks(line);
  if (!at_end(line)) return answer(NumberVerdict::invalid);
  return {NumberVerdict::number, value};
}

bool fits(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// After the "&": the prefix letter, a sign, and digits while the value still
// fits 32 bits. Leading zeros add no bits; a digit that would carry the value
// past 32 bits is left in the line, where it makes the line invalid.
NumberAnswer read_radix_number(Line& line) {
  unsigned base = 8;
  if (take_letter(line, 'H')) base = 16;
  else take_letter(line, 'O');
  const bool negative = take(line, '-');
  if (!negative) take(line, '+');

  std::uint32_t magnitude = 0;
  for (int digit = radix_digit(current(line), base); digit >= 0; digit = radix_digit(current(line), base)) {
    const std::uint64_t next = std::uint64_t{magnitude} * base + static_cast<unsigned>(digit);
    if (next > std::numeric_limits<std::uint32_t>::max()) break;
    magnitude = static_cast<std::uint32_t>(next);
    ++line.at;
  }
  // The signed digits as a 32-bit two's-complement word.
  const std::uint32_t word = negative ? 0u - magnitude : magnitude;

  std::int64_t value = static_cast<std::int32_t>(word);
  if (take(line, '&')) return finish(line, static_cast<float>(value));
  // A word with its upper half clear is a 16-bit integer: &HFFFF is -1.
  if ((word >> 16) == 0) value = static_cast<std::int16_t>(static_cast<std::uint16_t>(word));
  if (take(line, '%')) {
    if (!fits(value, INT16_MIN, INT16_MAX)) return answer(NumberVerdict::type_mismatch);
  } else if (!take(line, '!')) {
    take(line, '#');
  }
  return finish(line, static_cast<float>(value));
}

// A decimal number as written: its first significant digits, the power of
// ten of the last of them, and what else was written.
struct DecimalNumber {
  char digits[MAX_SIGNIFICANT_DIGITS];
  int digit_count;     // significant digits kept; 0 when there is none
  std::int64_t scale;  // value = digits * 10^(scale + exponent)
  std::int64_t exponent;
  bool negative;
  bool any_digit;  // a zero counts: "0" is a number, "" is not
  bool point;
  bool exponent_letter;
};

void step_scale(std::int64_t& scale, int direction) {
  if (direction > 0 && scale < SCALE_LIMIT) ++scale;
  if (direction < 0 && scale > -SCALE_LIMIT) --scale;
}

// Blanks anywhere inside are passed over.
DecimalNumber read_decimal_number(Line& line) {
  DecimalNumber number{};
  skip_blanks(line);
  number.negative = take(line, '-');
  if (!number.negative) take(line, '+');

  for (;;) {
    skip_blanks(line);
    const char c = current(line);
    if (is_decimal_digit(c)) {
      ++line.at;
      number.any_digit = true;
      if (number.digit_count == 0 && c == '0') {
        if (number.point) step_scale(number.scale, -1);  // 0.00123: zeros only place the digits
      } else if (number.digit_count < MAX_SIGNIFICANT_DIGITS) {
        number.digits[number.digit_count++] = c;
        if (number.point) step_scale(number.scale, -1);
      } else if (!number.point) {
        step_scale(number.scale, +1);  // dropped, but still part of the magnitude
      }
    } else if (c == '.' && !number.point) {
      ++line.at;
      number.point = true;
    } else {
      break;
    }
  }

  if (!take_letter(line, 'E') && !take_letter(line, 'D')) return number;
  number.exponent_letter = true;
  skip_blanks(line);
  const bool negative_exponent = take(line, '-');
  if (!negative_exponent) take(line, '+');
  for (;;) {
    skip_blanks(line);
    const char c = current(line);
    if (!is_decimal_digit(c)) break;
    ++line.at;
    if (number.exponent < EXPONENT_LIMIT) number.exponent = number.exponent * 10 + (c - '0');
  }
  if (negative_exponent) number.exponent = -number.exponent;
  return number;
}

struct Conversion {
  bool overflow;
  double value;  // the nearest double, already known to fit single precision
};

// The decimal value rounded to the nearest double (the standard library's
// correctly rounded reading of at most 18 digits and an exponent), checked
// against the single-precision range.
//
// std::from_chars reports result_out_of_range when the value rounds outside
// the finite doubles, i.e. to infinity or to zero. Infinity means the
// magnitude reached at least the rounding boundary just above the largest
// finite double; a magnitude between the largest finite double and that
// boundary rounds to the largest finite double instead. Both are "at least
// the largest finite double" and give "Overflow" either way, since every
// such double is far beyond single precision. A value rounding to zero is
// an underflow: zero with its sign, no message.
Conversion convert_decimal(const DecimalNumber& number) {
  const double signed_zero = number.negative ? -0.0 : 0.0;
  if (number.digit_count == 0) return {false, 0.0};  // no digit, or zeros only: +0 whatever the sign

  const std::int64_t power = number.scale + number.exponent;
  const std::int64_t magnitude_digits = power + number.digit_count;  // value < 10^magnitude_digits
  if (magnitude_digits > DOUBLE_DIGITS_MAX) return {true, 0.0};
  if (magnitude_digits < DOUBLE_DIGITS_MIN) return {false, signed_zero};

  char text[MAX_SIGNIFICANT_DIGITS + 8];
  char* end = text;
  for (int i = 0; i < number.digit_count; ++i) *end++ = number.digits[i];
  *end++ = 'e';
  end = std::to_chars(end, text + sizeof text, power).ptr;

  double magnitude = 0.0;
  const std::from_chars_result read = std::from_chars(text, end, magnitude);
  if (read.ec == std::errc::result_out_of_range) {
    if (magnitude_digits > 0) return {true, 0.0};
    return {false, signed_zero};
  }
  if (magnitude >= SINGLE_ROUNDING_LIMIT) return {true, 0.0};
  return {false, number.negative ? -magnitude : magnitude};
}

// A double within the single range, rounded to the nearest single. On
// x86-64 the conversion rounds to nearest, ties to even (SSE cvtsd2ss
// under the default rounding mode); values above the largest finite single
// but below SINGLE_ROUNDING_LIMIT round down to it.
float to_single(double value) {
  constexpr double largest = std::numeric_limits<float>::max();
  if (value > largest) return std::numeric_limits<float>::max();
  if (value < -largest) return -std::numeric_limits<float>::max();
  return static_cast<float>(value);
}

// "%" and "&" want an integer written without point and exponent, in range.
bool mark_fits(const DecimalNumber& number, double value, std::int64_t low, std::int64_t high) {
  if (!number.any_digit || number.point || number.exponent_letter) return false;
  return value >= static_cast<double>(low) && value <= static_cast<double>(high);
}

NumberAnswer read_decimal_line(Line& line) {
  const DecimalNumber number = read_decimal_number(line);
  const Conversion conversion = convert_decimal(number);
  if (conversion.overflow) return answer(NumberVerdict::overflow);

  skip_blanks(line);
  if (take(line, '%')) {
    if (!mark_fits(number, conversion.value, INT16_MIN, INT16_MAX)) return answer(NumberVerdict::type_mismatch);
  } else if (take(line, '&')) {
    if (!mark_fits(number, conversion.value, INT32_MIN, INT32_MAX)) return answer(NumberVerdict::type_mismatch);
  } else if (!take(line, '!')) {
    take(line, '#');
  }
  return finish(line, to_single(conversion.value));
}

}  // namespace

NumberAnswer parse_number_line(std::string_view text) {
  Line line{text, 0};
  skip_blanks(line);
  if (take(line, '&')) return read_radix_number(line);
  return read_decimal_line(line);
}
