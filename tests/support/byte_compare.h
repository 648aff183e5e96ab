// Long byte strings (port traces, whole transcripts) compared by size and
// first differing offset. EXPECT_EQ on two strings that hold line feeds
// makes GoogleTest build a line-by-line edit distance whose table grows
// with the product of the line counts: byte 10 is a port value, so two
// 800 kB traces become tens of thousands of "lines" and gigabytes.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

// How many times piece stands in text, none overlapping.
inline std::size_t occurrences(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// The offset of the first byte where a and b differ, or the shorter one's
// size when one is the other's beginning (a.size() when they are equal).
inline std::size_t first_difference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  return static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(common), b.begin()).first - a.begin());
}

// A few bytes either side of an offset, escaped, so a failure message stays
// a line long whatever the data.
inline std::string bytes_near(std::string_view bytes, std::size_t at) {
  constexpr std::size_t BEFORE = 8, AFTER = 16;
  const std::size_t from = at > BEFORE ? at - BEFORE : 0;
  const std::size_t to = std::min(bytes.size(), at + AFTER);
  std::string shown = from > 0 ? "..." : "";
  shown += '"';
  for (std::size_t i = from; i < to; ++i) {
    if (i == at) shown += "[HERE]";
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    }
  }
  if (at >= to) shown += "[END]";
  shown += '"';
  if (to < bytes.size()) shown += "...";
  return shown;
}

inline ::testing::AssertionResult same_bytes(std::string_view expected, std::string_view actual) {
  const std::size_t at = first_difference(expected, actual);
  if (at == expected.size() && at == actual.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at offset " << at << "\n  expected " << bytes_near(expected, at)
                                       << "\n  actual   " << bytes_near(actual, at);
}

// whole begins with part: what a run cut short must have written.
inline ::testing::AssertionResult begins_with_bytes(std::string_view whole, std::string_view part) {
  const std::size_t at = first_difference(whole, part);
  if (at == part.size()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << part.size() << " bytes are not the beginning of the " << whole.size()
                                       << " expected; first difference at offset " << at << "\n  expected "
                                       << bytes_near(whole, at) << "\n  actual   " << bytes_near(part, at);
}
