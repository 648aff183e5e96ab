// Holds a number-text formatter against the reference over a set of bit
// patterns, on several threads.
#pragma once

#include <cstdint>
#include <vector>

#include "number_text.h"
#include "reference_text.h"

// The patterns first, first + stride, ... up to last; infinities and NaNs
// among them are passed over.
struct PatternSet {
  std::uint32_t first;
  std::uint32_t last;
  std::uint32_t stride;
};

using NumberFormatter = NumberText (*)(float value);

struct Difference {
  std::uint32_t bits;
  ReferenceText expected;
  NumberText actual;
};

struct SweepResult {
  std::uint64_t checked;    // finite patterns compared
  std::uint64_t differing;  // of them, those whose texts differ
  std::vector<Difference> lowest_differences;  // by bit pattern, at most the number asked for
};

bool is_finite_pattern(std::uint32_t bits);

SweepResult sweep_patterns(PatternSet patterns, NumberFormatter formatter, unsigned thread_count,
                           std::size_t differences_kept);
