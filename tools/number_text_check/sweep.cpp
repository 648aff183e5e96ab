#include "sweep.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <thread>
#include <utility>

namespace {

// Threads take the patterns in blocks, in rising order, so that a slow
// stretch (large big-integer products) does not hold up the others.
constexpr std::uint64_t BLOCK = 1u << 16;

struct SweepShared {
  PatternSet patterns;
  std::uint64_t pattern_count;
  NumberFormatter formatter;
  std::size_t differences_kept;
  std::atomic<std::uint64_t> next_block{0};
};

bool same_text(const ReferenceText& expected, const NumberText& actual) {
  return expected.length == actual.length && actual.length <= sizeof actual.chars &&
         std::memcmp(expected.chars, actual.chars, expected.length) == 0;
}

// Counts locally and hands over at the end: the threads' results sit side
// by side in memory, and counting in place would bounce their cache lines.
void sweep_blocks(SweepShared& shared, SweepResult& handed_over) {
  SweepResult result{};
  for (;;) {
    const std::uint64_t begin = shared.next_block.fetch_add(1) * BLOCK;
    if (begin >= shared.pattern_count) break;
    const std::uint64_t end = std::min(begin + BLOCK, shared.pattern_count);
    for (std::uint64_t index = begin; index < end; ++index) {
      const auto bits = static_cast<std::uint32_t>(shared.patterns.first + index * shared.patterns.stride);
      if (!is_finite_pattern(bits)) continue;
      ++result.checked;
      const ReferenceText expected = reference_number_text(bits);
      const NumberText actual = shared.formatter(std::bit_cast<float>(bits));
      if (same_text(expected, actual)) continue;
      ++result.differing;
      // Blocks come in rising order, so a thread's first finds are its lowest.
      if (result.lowest_differences.size() < shared.differences_kept)
        result.lowest_differences.push_back({bits, expected, actual});
    }
  }
  handed_over = std::move(result);
}

}  // namespace

bool is_finite_pattern(std::uint32_t bits) { return ((bits >> 23) & 0xFFu) != 0xFFu; }

SweepResult sweep_patterns(PatternSet patterns, NumberFormatter formatter, unsigned thread_count,
                           std::size_t differences_kept) {
  SweepShared shared;
  shared.patterns = patterns;
  shared.pattern_count =
      patterns.last < patterns.first ? 0 : (std::uint64_t{patterns.last} - patterns.first) / patterns.stride + 1;
  shared.formatter = formatter;
  shared.differences_kept = differences_kept;

  const unsigned count = std::max(1u, thread_count);
  std::vector<SweepResult> results(count);
  std::vector<std::thread> threads;
  threads.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    threads.emplace_back(sweep_blocks, std::ref(shared), std::ref(results[i]));
  for (std::thread& thread : threads) thread.join();

  SweepResult total{};
  for (SweepResult& part : results) {
    total.checked += part.checked;
    total.differing += part.differing;
    total.lowest_differences.insert(total.lowest_differences.end(), part.lowest_differences.begin(),
                                    part.lowest_differences.end());
  }
  std::sort(total.lowest_differences.begin(), total.lowest_differences.end(),
            [](const Difference& a, const Difference& b) { return a.bits < b.bits; });
  if (total.lowest_differences.size() > differences_kept) total.lowest_differences.resize(differences_kept);
  return total;
}
