/*
 * Parses whole input lines with parse_number_line and checks both the verdict and, for a number,
 * the exact single it stores. Each test builds a table of LineCase rows and hands it to
 * expect_cases, which parses a row's line, compares the verdicts by name and then the values bit
 * by bit. The tables run from lines without digits through decimal, marked and radix forms to
 * rounding, overflow and very long lines. No test leaves state behind, so they may run in any
 * order.
 */
#include "number_syntax.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

// Short names keep the tables in columns. REDO is the verdict for a line with something left over
// that cannot belong to the number.
constexpr NumberVerdict N = NumberVerdict::number;
constexpr NumberVerdict OVER = NumberVerdict::overflow;
constexpr NumberVerdict MISMATCH = NumberVerdict::type_mismatch;
constexpr NumberVerdict REDO = NumberVerdict::invalid;

// A value whose rounding to single would go above this is expected to give OVER, not an infinity.
constexpr float LARGEST_SINGLE = std::numeric_limits<float>::max();
// This is 2^-149, about 1.4e-45, the smallest positive single; numeric_limits::min() is the
// smallest normal one, about 1.18e-38, and would be wrong here.
constexpr float SMALLEST_SUBNORMAL = std::numeric_limits<float>::denorm_min();

// The line is a std::string and not a pointer to characters because some rows hold NUL bytes,
// which would end a C string early.
struct LineCase {
  std::string line;
  NumberVerdict verdict;
  // Rows with another verdict put 0 here, and it is not looked at.
  float value;  // compared bit for bit when the verdict is number
};

// Makes a line fit for a failure message: bytes outside 32 to 126 become \x and two hex digits, so
// a tab shows as \x09.
std::string printable(std::string_view line) {
  std::string out;
  for (const char c : line) {
    // Where char is signed, the byte 0xff would be -1 and print as ffffffff, which does not fit in
    // hex; the cast keeps it at 255.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 32 && byte < 127) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  // The cut is made on the escaped text, but the size named is that of the original line: 300 NUL
  // bytes become 1200 characters, of which 60 remain, followed by (300 bytes).
  if (out.size() > 80) out = out.substr(0, 60) + "... (" + std::to_string(line.size()) + " bytes)";
  return out;
}

// There is no default case, so a compiler that checks switches over enums can point here when a
// verdict is added.
const char* verdict_name(NumberVerdict v) {
  switch (v) {
    case NumberVerdict::number: return "number";
    case NumberVerdict::overflow: return "overflow";
    case NumberVerdict::type_mismatch: return "type_mismatch";
    case NumberVerdict::invalid: return "invalid";
  }
  return "?";
}

// Works on a pointer pair so that one function serves tables of every length. A failed row is
// reported and the loop goes on to the next.
void expect_cases(const LineCase* begin, const LineCase* end) {
  for (const LineCase* c = begin; c != end; ++c) {
    const NumberAnswer got = parse_number_line(c->line);
    SCOPED_TRACE("line \"" + printable(c->line) + "\"");
    // One side must be a std::string: EXPECT_EQ on two char pointers would compare addresses, not
    // words. Using names also makes a failure readable.
    EXPECT_EQ(verdict_name(got.verdict), std::string(verdict_name(c->verdict)));
    // Values are compared only when both sides are numbers; a wrong verdict has already been
    // reported by the line above.
    if (got.verdict == NumberVerdict::number && c->verdict == NumberVerdict::number) {
      // Comparing with == would take 0.0f and -0.0f as equal, and the tables tell them apart: "-0"
      // must give plus zero, "-1E-50" minus zero.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got.value), std::bit_cast<std::uint32_t>(c->value))
          << "got " << got.value << ", want " << c->value;
    }
  }
}

// Deduces the row count from the array, so a table can grow without a number to keep in step.
template <std::size_t K>
void expect_cases(const LineCase (&cases)[K]) {
  expect_cases(cases, cases + K);
}

// Decimal literal -> nearest double -> nearest single, as the compiler reads it.
constexpr float via_double(double d) { return static_cast<float>(d); }

// Built from a count, so repeat('\0', 300) really holds 300 bytes.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// A minus sign has no effect without a significant digit, so "-0.000" is plus zero, whatever the
// exponent. A type mark needs a digit before it: "%" is a mismatch, "0%" is not. A leading "&"
// opens a radix number and gives zero even with no digits, while in "-&" it comes after a sign and
// counts as a mark.
TEST(NumberSyntax, LinesWithoutASignificantDigitArePlusZero) {
  const LineCase cases[] = {
      {"", N, 0.0f},          {"     ", N, 0.0f},       {".", N, 0.0f},         {"-", N, 0.0f},
      {"+", N, 0.0f},         {"+.", N, 0.0f},          {"-.", N, 0.0f},        {"!", N, 0.0f},
      {"#", N, 0.0f},         {" - ! ", N, 0.0f},       {"-0", N, 0.0f},        {"-0.000", N, 0.0f},
      {"- 0 0", N, 0.0f},     {".e5", N, 0.0f},         {"-.e5", N, 0.0f},      {"e", N, 0.0f},
      {"-D-7", N, 0.0f},      {"0e99999", N, 0.0f},     {"-0e-99999", N, 0.0f}, {"-0.0E+400#", N, 0.0f},
      {"&", N, 0.0f},         {"&H", N, 0.0f},          {"&O", N, 0.0f},        {"&-", N, 0.0f},
      {"&H-", N, 0.0f},       {"&&", N, 0.0f},          {" & ", N, 0.0f},
      {"%", MISMATCH, 0.0f},  {"-%", MISMATCH, 0.0f},   {" + % ", MISMATCH, 0.0f},
      {".%", MISMATCH, 0.0f}, {"e%", MISMATCH, 0.0f},   {"-&", MISMATCH, 0.0f},
      {"0%", N, 0.0f},        {"-0%", N, 0.0f},         {"-00&", N, 0.0f},
  };
  expect_cases(cases);
}

// Blanks may stand between the characters of a decimal number, even inside its digits or exponent:
// "1E 0 1" has the exponent 01 and gives 10. The last row shows that % refuses a number written
// with an exponent.
TEST(NumberSyntax, DecimalForms) {
  const LineCase cases[] = {
      {"433425", N, 433425.0f},        {"   433425   ", N, 433425.0f},  {"4 3 3 4 2 5", N, 433425.0f},
      {"4.33425E5", N, 433425.0f},     {"4.33425d5", N, 433425.0f},    {"433425!", N, 433425.0f},
      {"433425#", N, 433425.0f},       {"433425&", N, 433425.0f},      {"433425 !", N, 433425.0f},
      {"+433425", N, 433425.0f},       {"- 4 3 3 4 2 5", N, -433425.0f}, {"1 2.3 4", N, via_double(12.34)},
      {"-12.5", N, -12.5f},            {".5", N, 0.5f},                {"5.", N, 5.0f},
      {"0.00125", N, via_double(0.00125)},
      // Exponents: E or D, either case, blanks allowed, a letter alone is 10^0.
      {"1e", N, 1.0f},                 {"1d+", N, 1.0f},               {"1E-", N, 1.0f},
      {"1e5", N, 100000.0f},           {"1 E 5", N, 100000.0f},        {"1e+5", N, 100000.0f},
      {"2.5D-1", N, 0.25f},            {"1E 0 1", N, 10.0f},           {"-4.5e-0002", N, via_double(-0.045)},
      {"25e-1%", MISMATCH, 0.0f},
  };
  expect_cases(cases);
}

// Something left over outweighs a missing digit: "x" is invalid, not zero. Of the white space only
// the blank is skipped; tab, CR and LF count as leftover.
TEST(NumberSyntax, LeftoverMakesTheLineInvalid) {
  const LineCase cases[] = {
      {"433425,", REDO, 0},    {"433425x", REDO, 0},      {"1+5", REDO, 0},         {"1.2.3", REDO, 0},
      {"12a", REDO, 0},        {"433425 x", REDO, 0},     {"x", REDO, 0},           {"1-", REDO, 0},
      {"--1", REDO, 0},        {"1e5e5", REDO, 0},        {"1e5.5", REDO, 0},       {"1e5-", REDO, 0},
      {"!!", REDO, 0},         {"12%%", REDO, 0},         {"12!%", REDO, 0},        {"12%5", REDO, 0},
      {",", REDO, 0},          {"1,2", REDO, 0},          {"12&H10", REDO, 0},      {"\t12", REDO, 0},
      {"12\t", REDO, 0},       {"12\r", REDO, 0},         {"12\n", REDO, 0},        {"\x7f", REDO, 0},
      {std::string("12\0"sv), REDO, 0},                   {std::string("\0 12"sv), REDO, 0},
      {std::string("1\0002"sv), REDO, 0},                 {"12\xff", REDO, 0},      {"\xb2", REDO, 0},
      {"\xc2\xbd", REDO, 0},
  };
  expect_cases(cases);
}

// The % mark takes -32768 to 32767 and the & mark -2147483648 to 2147483647, both only for numbers
// written without point or exponent, so "12.0%" is a mismatch although it is whole. The range is
// judged before rounding to single: "2147483647&" fits, and is then stored as 2147483648 because a
// single has 24 significant bits.
TEST(NumberSyntax, TypeMarksOnDecimalNumbers) {
  const LineCase cases[] = {
      {"12%", N, 12.0f},                 {"12 %", N, 12.0f},             {"12 % ", N, 12.0f},
      {"1 2 %", N, 12.0f},               {"12 &", N, 12.0f},             {"12 & 5", REDO, 0},
      {"-32768%", N, -32768.0f},         {"32767%", N, 32767.0f},        {"32768%", MISMATCH, 0},
      {"-32769%", MISMATCH, 0},          {"40000%", MISMATCH, 0},        {"12.5%", MISMATCH, 0},
      {"12.0%", MISMATCH, 0},            {"12.%", MISMATCH, 0},          {"1e1%", MISMATCH, 0},
      {"1e%", MISMATCH, 0},              {"3000000000&", MISMATCH, 0},   {"2147483648&", MISMATCH, 0},
      {"-2147483649&", MISMATCH, 0},     {"2147483647&", N, 2147483648.0f},
      {"-2147483648&", N, -2147483648.0f}, {"12.5&", MISMATCH, 0},       {"12.5!", N, 12.5f},
      {"99999999999999999999%", MISMATCH, 0},
      // A mark is judged before the rest of the line is looked at; a value
      // is judged before its mark.
      {"-&H10", MISMATCH, 0},            {"12.5%x", MISMATCH, 0},        {"1e39%", OVER, 0},
      {"1e39x", OVER, 0},           {"1e39,", OVER, 0},
  };
  expect_cases(cases);
}

// &H is hexadecimal, &O or a bare & octal. Without a mark, a value up to FFFF is read as a signed
// 16-bit number, so &HFFFF is -1; the & mark makes it 32 bits wide and gives 65535. A sign after
// the prefix negates within 32 bits: &H-FFFF is -65535, and &H-FFFFFFFF is 2^32 - 4294967295 = 1.
TEST(NumberSyntax, RadixNumbers) {
  // In &H1E5 the E is a digit, not an exponent: 256 + 224 + 5 = 485.
  const LineCase cases[] = {
      {"&H10", N, 16.0f},              {"&hff", N, 255.0f},            {"&HFFFF", N, -1.0f},
      {"&HFFFF&", N, 65535.0f},        {"&O17", N, 15.0f},             {"&o17", N, 15.0f},
      {"&17", N, 15.0f},               {"&H-10", N, -16.0f},           {"&H+10", N, 16.0f},
      {"&-17", N, -15.0f},             {"  &H10  ", N, 16.0f},         {"&HaBc", N, 2748.0f},
      {"&H8000", N, -32768.0f},        {"&H8000%", N, -32768.0f},      {"&H7FFF%", N, 32767.0f},
      {"&H10000", N, 65536.0f},        {"&H10000%", MISMATCH, 0},      {"&H-1", N, -1.0f},
      {"&H-1%", N, -1.0f},             {"&H-FFFF", N, -65535.0f},      {"&H-8000", N, -32768.0f},
      {"&H7FFFFFFF", N, 2147483648.0f}, {"&HFFFFFFFF", N, -1.0f},     {"&H80000000", N, -2147483648.0f},
      {"&H-80000000", N, -2147483648.0f}, {"&H-FFFFFFFF", N, 1.0f},   {"&H-FFFFFFFF&", N, 1.0f},
      {"&HFFFFFFFF&", N, -1.0f},       {"&H1000001", N, 16777216.0f},  {"&O177777", N, -1.0f},
      {"&177777&", N, 65535.0f},       {"&O200000", N, 65536.0f},      {"&O37777777777", N, -1.0f},
      {"&17&", N, 15.0f},              {"&H10!", N, 16.0f},            {"&H10#", N, 16.0f},
      {"&H10&  ", N, 16.0f},           {"&H000000001", N, 1.0f},       {"&H" + repeat('0', 1000) + "1F", N, 31.0f},
      // Digits beyond 32 bits stay in the line.
      {"&H123456789", REDO, 0},        {"&H100000000", REDO, 0},       {"&O40000000000", REDO, 0},
      {"&" + repeat('7', 1000), REDO, 0},
      // No blank inside a radix number, nor before its mark.
      {"&H1 0", REDO, 0},              {"& H10", REDO, 0},             {"&H 10", REDO, 0},
      {"&H10 &", REDO, 0},             {"&H10 %", REDO, 0},            {"&H- 1", REDO, 0},
      {"&18", REDO, 0},                {"&O8", REDO, 0},               {"&HG", REDO, 0},
      {"&17&5", REDO, 0},              {"&H10&&", REDO, 0},            {"&H1.5", REDO, 0},
      {"&H1E5", N, 485.0f},            {"&-+1", REDO, 0},              {"&H10,", REDO, 0},
  };
  expect_cases(cases);
}

// The value goes to the nearest double first and from there to the nearest single, and some rows
// come out differently than in one step. Singles near 433425 lie 1/32 apart, so 433425.01 falls
// back to 433425. A negative number too small for a single keeps its sign as minus zero, unlike a
// line without a significant digit.
TEST(NumberSyntax, RoundingToSingle) {
  const LineCase cases[] = {
      {"436037.5", N, 436037.5f},
      {"433425.01", N, 433425.0f},
      {"16777217", N, 16777216.0f},  // a tie goes to the even neighbour, down here
      {"16777219", N, 16777220.0f},  // and up here
      {"0.1", N, via_double(0.1)},
      {"-0.1", N, via_double(-0.1)},
      {"3.4028234e38", N, LARGEST_SINGLE},
      {"-3.4028235e38", N, -LARGEST_SINGLE},
      {"3.402823567797336e38", N, LARGEST_SINGLE},  // its double lies just below the rounding boundary
      {"1.1754943508222875e-38", N, std::numeric_limits<float>::min()},
      {"1.4e-45", N, SMALLEST_SUBNORMAL},
      {"-1.401298464324817e-45", N, -SMALLEST_SUBNORMAL},
      {"7.006492321624087e-46", N, SMALLEST_SUBNORMAL},  // just above half of it
      {"7.0064923216240854e-46", N, 0.0f},  // above half, but its double is exactly half: a tie, to even
      {"7.00649232162408535e-46", N, 0.0f},
      {"1e-46", N, 0.0f},
      {"1E-50", N, 0.0f},
      {"-1E-50", N, -0.0f},  // rounds to the zero of its sign
      {"1e-330", N, 0.0f},
      {"-1e-400", N, -0.0f},
  };
  expect_cases(cases);
}

// Digits after the eighteenth significant one are cut off, not rounded, but their places still
// count. The exponent has to be combined with the position of the point before the range is
// judged: a point, 100000 zeros and 25e100001 make 2.5, though the exponent alone is far out of
// range.
TEST(NumberSyntax, EighteenSignificantDigitsAreTakenTheRestDropped) {
  const LineCase cases[] = {
      // 16777217 + 2^-29 is the double rounding boundary that decides the single.
      {"16777217.0000000019", N, 16777218.0f},         // 18 digits: above the boundary
      {"16777217.0000000018", N, 16777216.0f},         // 18 digits: below it
      {"16777217.00000000189999", N, 16777216.0f},     // dropped, not rounded in
      {"16777217.00000000190", N, 16777218.0f},
      {"0000016777217.0000000019", N, 16777218.0f},    // leading zeros are not significant
      {"1 6 7 7 7 2 1 7 . 0 0 0 0 0 0 0 0 1 9", N, 16777218.0f},
      {"0.000000000000000000000167772170000000019e29", N, 16777218.0f},
      {"0.000000000000000000000167772170000000018999e29", N, 16777216.0f},
      // Dropped digits before the point still count for the magnitude.
      {"123456789012345678901234567890", N, via_double(1.23456789012345678e29)},
      {"-123456789012345678999999999999.99", N, -via_double(1.23456789012345678e29)},
      {"1" + repeat('0', 38), N, via_double(1e38)},
      {"1" + repeat('0', 39), OVER, 0},
      {"1" + repeat('0', 400) + "e-400", N, 1.0f},
      {"0." + repeat('0', 400) + "1e401", N, 1.0f},
      {"." + repeat('0', 100000) + "25e100001", N, 2.5f},
      {"25" + repeat('0', 100000) + "e-100001", N, 2.5f},
  };
  expect_cases(cases);
}

// The limit lies at 2^128 - 2^103, halfway between the largest single and 2^128. A double exactly
// there rounds to even, which is upward, and so overflows.
TEST(NumberSyntax, OverflowBeyondSinglePrecision) {
  const LineCase cases[] = {
      {"1E39", OVER, 0},
      {"1E400", OVER, 0},
      {"-1E39", OVER, 0},
      {"3.4028236e38", OVER, 0},
      {"340282356779733661637539395458142568448", OVER, 0},  // the exact tie above the largest single
      {"3.4028235677973365e38", OVER, 0},  // below the tie, but its double is the tie
      {"1.7976931348623157e308", OVER, 0},  // the largest finite double
      {"1.8e308", OVER, 0},  // beyond every finite double
      {"1e309", OVER, 0},
      {"1E38 0", OVER, 0},  // blanks inside: 1E380
      {"1e39!", OVER, 0},
      {"1e39#", OVER, 0},
      {"1e39&", OVER, 0},
  };
  expect_cases(cases);
}

// Lengths and exponents far beyond what an int can count must neither wrap nor change the rules:
// an exponent of a thousand nines overflows, or gives zero when negative, and has no effect on a
// zero.
TEST(NumberSyntax, HostileLines) {
  std::string all_bytes;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  const LineCase cases[] = {
      {"1e" + repeat('0', 999) + "1", N, 10.0f},
      {"1e" + repeat('9', 1000), OVER, 0},
      {"1e-" + repeat('9', 1000), N, 0.0f},
      {"-1e-" + repeat('9', 1000), N, -0.0f},
      {"0e" + repeat('9', 1000), N, 0.0f},
      {"-.e" + repeat('9', 1000), N, 0.0f},
      {"1e" + repeat('9', 1000) + "%", OVER, 0},
      {"1e-" + repeat('9', 1000) + "%", MISMATCH, 0},
      {repeat('0', 100000), N, 0.0f},
      {"-" + repeat('0', 100000) + "." + repeat('0', 100000), N, 0.0f},
      {repeat('0', 100000) + "7", N, 7.0f},
      {repeat(' ', 1000) + "5" + repeat(' ', 1000), N, 5.0f},
      {repeat('9', 100000), OVER, 0},
      {repeat('x', 1000), REDO, 0},
      {repeat('\0', 300), REDO, 0},
      {all_bytes, REDO, 0},
      {"5" + repeat(' ', 300) + "\x80", REDO, 0},
  };
  expect_cases(cases);
}

}  // namespace
