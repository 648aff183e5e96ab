// parse_number_line beside std::strtof on the answers an operator types.
// strtof is the yardstick: a plain correctly rounded decimal reader with no
// syntax of its own around it.
#include "number_syntax.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const char* const ANSWERS[] = {"433425", "436037.5", "4.33425E5", "&H1FF"};

void parse_number_line_bench(benchmark::State& state) {
  const std::string_view line = ANSWERS[state.range(0)];
  state.SetLabel(std::string(line));
  for (auto _ : state) {
    std::string_view input = line;
    benchmark::DoNotOptimize(input);
    NumberAnswer answer = parse_number_line(input);
    benchmark::DoNotOptimize(answer);
  }
}

// strtof reads "&H1FF" as 0 with nothing taken; it is timed all the same,
// as the cost of a reader's first look at a line.
void strtof_bench(benchmark::State& state) {
  const char* line = ANSWERS[state.range(0)];
  state.SetLabel(line);
  for (auto _ : state) {
    const char* input = line;
    benchmark::DoNotOptimize(input);
    char* end = nullptr;
    float value = std::strtof(input, &end);
    benchmark::DoNotOptimize(value);
    benchmark::DoNotOptimize(end);
  }
}

}  // namespace

BENCHMARK(parse_number_line_bench)->DenseRange(0, 3);
BENCHMARK(strtof_bench)->DenseRange(0, 3);
BENCHMARK_MAIN();
