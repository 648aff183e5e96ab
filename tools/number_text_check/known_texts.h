// Values whose console number text is known beforehand: numbers the
// programs print for their channels (433425 and its receive frequency
// 412025, 436037.5, the 12.5 kHz step, the counter values 541, 50 and 2),
// the format's rules shown on plain values (a blank before a number that is
// not negative, no 0 before the point, 7 significant digits with the 8th
// deciding, exponent notation from 10^7 up and for the smallest), and a few
// worked by hand at the edges of single precision.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct KnownText {
  std::uint32_t bits;
  std::string_view text;  // without the trailing blank of a print item
  std::string_view what;
};

std::span<const KnownText> known_texts();
