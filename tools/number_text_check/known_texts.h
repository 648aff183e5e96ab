// Values whose console number text is known beforehand: the documented
// examples and a few hand-worked ones at the edges of the format.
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
