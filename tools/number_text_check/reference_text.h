// The console number text of a single-precision value, built from its exact
// decimal digits: 7 significant digits decided by the 8th, then fixed or
// exponent notation. Written apart from the console's own formatter so that
// the two can be held against each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ReferenceText {
  char chars[16];
  std::size_t length;
  std::string_view view() const { return {chars, length}; }
};

// The bits must not be an infinity or a NaN.
ReferenceText reference_number_text(std::uint32_t bits);
