// The leading decimal digits of a single-precision value, taken from its
// exact decimal expansion with integer arithmetic only.
#pragma once

#include <cstdint>

// The first 8 significant digits of the exact magnitude, untouched by any
// rounding, and the power of ten of the first of them. For zero, digits is 0.
struct LeadingDigits {
  std::uint32_t digits;  // 10000000..99999999, or 0 for zero
  int first_digit_power;
};

// Magnitude of the value with these bits (the sign bit is ignored). The bits
// must not be an infinity or a NaN.
LeadingDigits leading_digits(std::uint32_t bits);
