#include "load_core.h"

#include "port.h"
#include "port_lines.h"

#include <cmath>
#include <limits>

namespace {

// Every formula is evaluated in extended precision and rounded to single
// precision when stored; later formulas read the stored values.
//
// Extended precision is the x87's, a 64-bit significand. A wider one, such
// as the IEEE quad (113 bits) that is long double on arm64, stores the same
// singles, those of exact arithmetic, though some intermediate results
// differ. With p the width of the significand:
// - Each frequency is one sum of two singles. Rounded to p bits and then to
//   24, one sum, product or quotient of singles is the single nearest its
//   exact value whenever p >= 2 * 24 + 2: the double rounding does no harm.
// - N = trunc(t / 800) and A = floor(d / 12.5), where d = t - N * 800 is
//   exact (a single itself: t and N * 800 are near multiples of one power
//   of two). Both quotients are whole 25ths, t / 800 = (t / 32) / 25 and
//   d / 12.5 = (2 * d) / 25, wherever their rounding to p bits can reach
//   the next integer (2^(p-5) and up), and there t / 32 and 2 * d are
//   multiples of 32. The integer that the rounding reaches and the one exact
//   arithmetic gives are neighbours, and neither lies halfway between two
//   singles (a multiple of 32 up there, but 25 times either differs from
//   t / 32, or 2 * d, by 1 to 24): both are stored as the same single.
// The load core's tests hold such values near ties. The reasoning needs no
// more than 50 bits, but the arithmetic is defined with 64 and tried with
// 64 and 113: a narrower long double stops the build instead.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits >= 64,
              "long double has fewer than 64 significand bits (a double, as on 32-bit ARM): the channel "
              "arithmetic is defined in the x87's extended precision, and only a significand of 64 bits or "
              "more stores its results");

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

// The lanes are the wiring's lines: what the frame drives is what the
// wiring table names, draws and decodes.
static_assert(LANE_TX_DATA == PORT_LINES[TX_DATA_LINE].bit && LANE_CLOCK == PORT_LINES[CLOCK_LINE].bit &&
                  LANE_LATCH == PORT_LINES[LATCH_LINE].bit && LANE_RX_DATA == PORT_LINES[RX_DATA_LINE].bit,
              "the load core's lanes differ from the wiring table (core/wiring/port_lines.h)");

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
