#include "load_core.h"

#include "port.h"

#include <cmath>

namespace {

// Every formula is evaluated in x87 extended precision and rounded to single
// precision when stored; later formulas read the stored values.
using Extended = long double;
static_assert(sizeof(Extended) >= 10, "the arithmetic needs a 64-bit significand");

CounterPair counters_for(float frequency) {
  CounterPair c{};
  c.n = static_cast<float>(std::trunc(Extended{frequency} / Extended{N_STEP_KHZ}));
  c.a = static_cast<float>(std::floor(
      (Extended{frequency} - Extended{c.n} * Extended{N_STEP_KHZ}) / Extended{A_STEP_KHZ}));
  return c;
}

// Counter value to signed 32-bit integer, rounding to nearest (exact for the
// integral values held here); nothing when out of range.
std::optional<std::int32_t> to_int32(float value) {
  if (!(value >= -2147483648.0f && value < 2147483648.0f)) return std::nullopt;
  return static_cast<std::int32_t>(std::nearbyint(value));
}

// One clock of both data lines: d is 0, LANE_TX_DATA, LANE_RX_DATA or both.
void clock_pulse(std::uint8_t data) {
  write_port_byte(static_cast<std::uint8_t>(data + LANE_CLOCK));
  write_port_byte(data);
}

void latch_pulse() {
  write_port_byte(LANE_LATCH);
  write_port_byte(0);
}

struct LaneWords {
  std::int32_t tx;
  std::int32_t rx;
};

// Shifts one field of both words, most significant bit first.
void clock_field(LaneWords words, int bits) {
  for (int bit = bits - 1; bit >= 0; --bit) {
    const std::int32_t mask = std::int32_t{1} << bit;
    const int t = (words.tx & mask) != 0 ? LANE_TX_DATA : 0;
    const int r = (words.rx & mask) != 0 ? LANE_RX_DATA : 0;
    clock_pulse(static_cast<std::uint8_t>(r + t));
  }
}

}  // namespace

std::optional<LoadPlan> compute_load_plan(float frequency_khz, float shift_khz) {
  LoadPlan plan{};
  // The receive side follows the frequency as given; the shift never moves it.
  plan.rx_frequency = static_cast<float>(Extended{frequency_khz} + Extended{RX_OFFSET_KHZ});
  plan.tx_frequency = static_cast<float>(Extended{frequency_khz} - Extended{shift_khz});
  if (!std::isfinite(plan.tx_frequency)) return std::nullopt;
  plan.tx = counters_for(plan.tx_frequency);
  plan.rx = counters_for(plan.rx_frequency);
  return plan;
}

bool send_load_frame(const LoadPlan& plan) {
  port_begin_frame();
  for (int i = 0; i < LEAD_IN_CLOCKS; ++i) clock_pulse(0);
  // Whenever both N values convert, both A values do too; converting all
  // four here stops the frame at its first N clock, as the conversion of
  // the first N bit would.
  const auto tx_n = to_int32(plan.tx.n);
  const auto rx_n = to_int32(plan.rx.n);
  const auto tx_a = to_int32(plan.tx.a);
  const auto rx_a = to_int32(plan.rx.a);
  if (!tx_n || !rx_n || !tx_a || !rx_a) {
    port_end_frame();
    return false;
  }
  clock_field({*tx_n, *rx_n}, N_BITS);
  clock_field({*tx_a, *rx_a}, A_BITS);
  latch_pulse();
  port_end_frame();
  return true;
}
