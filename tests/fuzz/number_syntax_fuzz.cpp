// Any bytes as an answer line. On every input: the verdict is one of the
// four, a number is finite, the same line read twice gives the same answer,
// and blanks around the line change nothing (they are skipped at both ends).
// A plain decimal of at most 18 significant digits must also agree with the
// C library's own correctly rounded reader, strtod, rounded on to single.
#include "number_syntax.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "number syntax fuzz: %s\n", what);
  std::abort();
}

bool same(NumberAnswer a, NumberAnswer b) {
  if (a.verdict != b.verdict) return false;
  return a.verdict != NumberVerdict::number || std::bit_cast<std::uint32_t>(a.value) == std::bit_cast<std::uint32_t>(b.value);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Sign, digits with at most one point, an exponent with digits, nothing
// else; at least one nonzero digit and at most 18 significant ones.
bool plain_decimal(std::string_view line) {
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return k < line.size() ? line[k] : '\0'; };
  if (at(i) == '+' || at(i) == '-') ++i;
  int significant = 0;
  bool point = false;
  for (;; ++i) {
    const char c = at(i);
    if (is_digit(c)) {
      if (significant > 0 || c != '0') ++significant;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (significant == 0 || significant > 18) return false;
  if (i == line.size()) return true;
  if (at(i) != 'e' && at(i) != 'E') return false;
  ++i;
  if (at(i) == '+' || at(i) == '-') ++i;
  if (!is_digit(at(i))) return false;
  while (is_digit(at(i))) ++i;
  return i == line.size();
}

void check_against_strtod(std::string_view line, NumberAnswer answer) {
  const std::string text(line);
  const double d = std::strtod(text.c_str(), nullptr);
  // Halfway between the largest finite single and 2^128.
  const double limit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
  if (std::isinf(d) || d >= limit || d <= -limit) {
    if (answer.verdict != NumberVerdict::overflow) fail("no overflow where strtod's double is beyond single");
    return;
  }
  const NumberAnswer expected{NumberVerdict::number, static_cast<float>(d)};
  if (!same(answer, expected)) fail("a plain decimal that disagrees with strtod");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const NumberAnswer first = parse_number_line(line);
  switch (first.verdict) {
    case NumberVerdict::number:
      if (!std::isfinite(first.value)) fail("a number that is not finite");
      break;
    case NumberVerdict::overflow:
    case NumberVerdict::type_mismatch:
    case NumberVerdict::invalid:
      break;
    default:
      fail("a verdict outside the four");
  }
  if (!same(first, parse_number_line(line))) fail("a different answer the second time");

  const std::string padded = "  " + std::string(line) + " ";
  if (!same(first, parse_number_line(padded))) fail("blanks around the line changed the answer");
  if (plain_decimal(line)) check_against_strtod(line, first);
  return 0;
}
