// The load core: channel arithmetic and the parallel-port load frame.
#pragma once

#include <cstdint>
#include <optional>

inline constexpr float RX_OFFSET_KHZ = -21400.0f;
inline constexpr float N_STEP_KHZ = 800.0f;
inline constexpr float A_STEP_KHZ = 12.5f;
inline constexpr int LEAD_IN_CLOCKS = 2;
inline constexpr int N_BITS = 10;
inline constexpr int A_BITS = 7;
inline constexpr std::uint8_t LANE_TX_DATA = 1;
inline constexpr std::uint8_t LANE_CLOCK = 2;
inline constexpr std::uint8_t LANE_LATCH = 4;
inline constexpr std::uint8_t LANE_RX_DATA = 8;

// Writes in one frame: two per clock, two for the latch pulse.
inline constexpr int FRAME_WRITES = 2 * (LEAD_IN_CLOCKS + N_BITS + A_BITS) + 2;

// Counter values are integral values held in single precision; they may be
// negative, negative zero or wider than their field.
struct CounterPair {
  float n;
  float a;
};

struct LoadPlan {
  float tx_frequency;
  float rx_frequency;
  CounterPair tx;
  CounterPair rx;
};

// The plan for one channel, or nothing when the transmit frequency
// (frequency less shift) overflows single precision.
[[nodiscard]] std::optional<LoadPlan> compute_load_plan(float frequency_khz, float shift_khz);

// Clocks the plan's counter values into both synthesizers and latches them.
// Returns false, with the port left at 0 after the lead-in, when a counter
// value does not fit a signed 32-bit integer ("Overflow").
[[nodiscard]] bool send_load_frame(const LoadPlan& plan);

