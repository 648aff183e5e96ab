// Any bytes as an answer line. On every input: the verdict is one of the
// four, a number is finite, the same line read twice gives the same answer,
// and blanks around the line change nothing (they are skipped at both ends).
#include "number_syntax.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
  return 0;
}
