// number_text_check: holds the console's number text against a reference
// built from exact decimal expansions, for every finite single-precision
// bit pattern or a chosen part of them.
//
//   number_text_check [--from BITS] [--to BITS] [--stride N] [--threads N] [--show N]
//
// BITS and N take decimal or 0x-prefixed hexadecimal. Exit status 0 only
// when no text differs.

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "known_texts.h"
#include "number_text.h"
#include "reference_text.h"
#include "sweep.h"

namespace {

// The defaults ask for the whole 32-bit pattern space, with at most ten differences listed.
struct Options {
  PatternSet patterns{0, 0xFFFFFFFFu, 1};
  unsigned threads = 0;  // 0: one per hardware thread
  std::size_t show = 10;
};

// Finite patterns: all but the 2^24 - 2 NaNs and the two infinities.
constexpr std::uint64_t FINITE_PATTERN_COUNT = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 24);

// Exits with status 2, which keeps a bad command line apart from the 1 that main returns for a
// failed check. Since it never returns, callers need no path for going on after an error.
[[noreturn]] void usage_error(std::string_view why) {
  std::cerr << "number_text_check: " << why
            << "\nusage: number_text_check [--from BITS] [--to BITS] [--stride N] [--threads N] [--show N]\n";
  std::exit(2);
}

// Base 0 lets the prefix choose the radix: "0x10" gives 16, "16" gives 16, and a leading 0 means
// octal, so "010" gives 8.
std::uint32_t parse_unsigned(const char* text) {
  std::size_t used = 0;
  unsigned long long value = 0;
  try {
    value = std::stoull(text, &used, 0);
  } catch (const std::exception&) {
    usage_error(std::string("not a number: ") + text);
  }
  // std::stoull stops quietly at the first character it cannot use, so "12x" is caught by looking
  // at what follows the digits. It also accepts a minus and wraps the result, which could land
  // back inside 32 bits, hence the separate test for a leading '-'.
  if (text[used] != '\0' || value > std::numeric_limits<std::uint32_t>::max() || text[0] == '-')
    usage_error(std::string("not a 32-bit unsigned number: ") + text);
  return static_cast<std::uint32_t>(value);
}

// Arguments are taken in pairs of name and value, and a repeated option overrides the earlier one.
// The value is parsed before the name is looked at, so an unknown option with a bad value is
// reported as a bad number.
Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) usage_error(std::string("missing value after ") + argv[i]);
    const std::uint32_t value = parse_unsigned(argv[++i]);
    if (name == "--from") options.patterns.first = value;
    else if (name == "--to") options.patterns.last = value;
    else if (name == "--stride") options.patterns.stride = value;
    else if (name == "--threads") options.threads = value;
    else if (name == "--show") options.show = value;
    else usage_error(std::string("unknown option ") + std::string(name));
  }
  // The sweep divides by the stride to count its patterns, so 0 must not get through.
  if (options.patterns.stride == 0) usage_error("--stride must be at least 1");
  if (options.patterns.last < options.patterns.first) usage_error("--to is below --from");
  // hardware_concurrency may return 0 when the number is not known, hence the floor of 1. Settling
  // it here also makes the thread count printed later the one really used.
  if (options.threads == 0) options.threads = std::max(1u, std::thread::hardware_concurrency());
  return options;
}

// Writes eight padded digits, so 1 appears as 0x00000001, then puts back decimal, lower case and
// blank fill, because those settings would otherwise stick to the stream and spoil later counts.
std::ostream& put_bits(std::ostream& out, std::uint32_t bits) {
  return out << "0x" << std::hex << std::uppercase << std::setw(8) << std::setfill('0') << bits << std::dec
             << std::nouppercase << std::setfill(' ');
}

// The value in parentheses is only a guide for the reader; the bits are the
// pattern checked.
void report_difference(std::uint32_t bits, std::string_view expected, std::string_view source,
                       std::string_view actual) {
  // Nine significant digits are enough to tell any two single-precision values apart.
  put_bits(std::cout << "  ", bits) << " (" << std::setprecision(9) << std::bit_cast<float>(bits)
                                    << "): expected \"" << expected << "\", " << source << " \"" << actual
                                    << "\"\n";
}

// The known values test the reference as much as the console: a reference
// that missed one of them would make the sweep worthless.
bool check_known_texts() {
  std::size_t reference_misses = 0;
  std::size_t console_misses = 0;
  // Both formatters are tried on each entry and counted separately, so one run shows which side is
  // at fault.
  for (const KnownText& known : known_texts()) {
    const ReferenceText reference = reference_number_text(known.bits);
    const NumberText console = console_format_number(std::bit_cast<float>(known.bits));
    if (reference.view() != known.text) {
      ++reference_misses;
      std::cout << "reference wrong for " << known.what << ":\n";
      report_difference(known.bits, known.text, "reference", reference.view());
    }
    if (console.view() != known.text) {
      ++console_misses;
      std::cout << "console wrong for " << known.what << ":\n";
      report_difference(known.bits, known.text, "console", console.view());
    }
  }
  std::cout << "known values: " << known_texts().size() << " checked, " << reference_misses
            << " wrong in the reference, " << console_misses << " wrong in the console\n";
  return reference_misses == 0 && console_misses == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  // A miss here does not stop the sweep; it is remembered and makes the exit status 1 at the end.
  const bool known_ok = check_known_texts();

  const auto start = std::chrono::steady_clock::now();
  const SweepResult result = sweep_patterns(options.patterns, console_format_number, options.threads, options.show);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  put_bits(std::cout << "patterns ", options.patterns.first);
  put_bits(std::cout << "..", options.patterns.last) << " every " << options.patterns.stride << ": "
                                                     << result.checked << " finite checked, " << result.differing
                                                     << " differ, " << std::fixed << std::setprecision(1)
                                                     << elapsed.count() << " s on " << options.threads
                                                     << " threads\n"
                                                     << std::defaultfloat;
  for (const Difference& difference : result.lowest_differences)
    report_difference(difference.bits, difference.expected.view(), "console", difference.actual.view());

  bool count_ok = true;
  // The expected count, 2^32 - 2^24 = 4278190080, holds only for the full range at stride 1, so
  // partial runs skip this test. On a full run it catches a sweep that left patterns out, which
  // would otherwise pass with no differences.
  const bool whole_set = options.patterns.first == 0 && options.patterns.last == 0xFFFFFFFFu &&
                         options.patterns.stride == 1;
  if (whole_set && result.checked != FINITE_PATTERN_COUNT) {
    count_ok = false;
    std::cout << "expected " << FINITE_PATTERN_COUNT << " finite patterns in the whole set\n";
  }
  return known_ok && count_ok && result.differing == 0 ? 0 : 1;
}
