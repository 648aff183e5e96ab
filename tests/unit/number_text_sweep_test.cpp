// The sweep must count exactly the finite patterns it was given and must
// not miss a difference, whatever the thread count: a sweep that passed
// over patterns or compared loosely would report a clean run for nothing.
#include "sweep.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t ONE = 0x3F800000u;
constexpr std::uint32_t MINUS_TWO = 0xC0000000u;

NumberText wrong_digit_at_one(float value) {
  NumberText text = console_format_number(value);
  if (std::bit_cast<std::uint32_t>(value) == ONE) text.chars[1] = '2';
  return text;
}

// Same characters, one too many: only a length check sees it.
NumberText extra_character_at_one_and_minus_two(float value) {
  NumberText text = console_format_number(value);
  const auto bits = std::bit_cast<std::uint32_t>(value);
  if (bits == ONE || bits == MINUS_TWO) text.chars[text.length++] = '0';
  return text;
}

TEST(Sweep, CountsOnlyFinitePatternsAcrossTheInfinitiesAndNaNs) {
  // 16 finite below +infinity, the 2^23 infinities and NaNs of the positive
  // side, then -0 and 16 more.
  const PatternSet around_infinity{0x7F7FFFF0u, 0x80000010u, 1};
  for (unsigned threads : {1u, 3u, 16u}) {
    const SweepResult result = sweep_patterns(around_infinity, console_format_number, threads, 5);
    EXPECT_EQ(result.checked, 33u) << threads << " threads";
    EXPECT_EQ(result.differing, 0u) << threads << " threads";
  }
}

TEST(Sweep, StrideReachesTheLastPatternWhenItFallsOnTheStride) {
  const SweepResult result = sweep_patterns({10, 100, 30}, console_format_number, 2, 5);
  EXPECT_EQ(result.checked, 4u);  // 10, 40, 70, 100
}

TEST(Sweep, FindsAChangedDigitAtOnePatternAmongMany) {
  for (unsigned threads : {1u, 7u}) {
    const SweepResult result = sweep_patterns({ONE - 300000, ONE + 300000, 1}, wrong_digit_at_one, threads, 5);
    EXPECT_EQ(result.checked, 600001u);
    ASSERT_EQ(result.differing, 1u) << threads << " threads";
    ASSERT_EQ(result.lowest_differences.size(), 1u);
    EXPECT_EQ(result.lowest_differences[0].bits, ONE);
    EXPECT_EQ(result.lowest_differences[0].expected.view(), " 1");
    EXPECT_EQ(result.lowest_differences[0].actual.view(), " 2");
  }
}

TEST(Sweep, FindsATextLongerThanExpectedAndKeepsTheLowestDifferences) {
  const SweepResult near_one = sweep_patterns({ONE - 1000, ONE + 1000, 1}, extra_character_at_one_and_minus_two, 4, 5);
  ASSERT_EQ(near_one.differing, 1u);
  EXPECT_EQ(near_one.lowest_differences[0].actual.view(), " 10");

  // A stride that steps from one target straight onto the other.
  const SweepResult both =
      sweep_patterns({ONE, MINUS_TWO, MINUS_TWO - ONE}, extra_character_at_one_and_minus_two, 4, 1);
  EXPECT_EQ(both.checked, 2u);
  EXPECT_EQ(both.differing, 2u);
  ASSERT_EQ(both.lowest_differences.size(), 1u);  // only as many as asked for
  EXPECT_EQ(both.lowest_differences[0].bits, ONE);
}

}  // namespace
