// Plays a port byte trace into the two synthesizers as the hardware would,
// and notes whatever in the trace would trouble real hardware.
//
// Each synthesizer is a shift register on its own data line (transmit: D0,
// receive: D3) and the shared clock (D1): on each rising edge of the clock it
// shifts in the level its data line has in that same write. On each rising
// edge of the shared latch (D2) it takes the last 19 bits shifted in: two
// lead-in bits, then N bits 9..0, then A bits 6..0. Before the first write
// every line is taken to be low.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint8_t LINE_TX_DATA = 1;
inline constexpr std::uint8_t LINE_CLOCK = 2;
inline constexpr std::uint8_t LINE_LATCH = 4;
inline constexpr std::uint8_t LINE_RX_DATA = 8;
inline constexpr int WORD_BITS = 19;  // 2 lead-in, 10 N, 7 A
inline constexpr double STEP_KHZ = 12.5;
inline constexpr double RX_OFFSET_KHZ = 21400;

// The fields of one latched 19-bit word.
struct SynthWord {
  unsigned lead_in;  // the two bits ahead of N; the loader always sends 00
  unsigned n;        // 10 bits
  unsigned a;        // 7 bits
};

// One rising edge of the latch.
struct Latch {
  std::size_t write_number;  // 1-based number of the write in which the latch rose
  int clocks;                // clock rises since the previous latch (or the start)
  SynthWord tx;
  SynthWord rx;
};

enum class TroubleKind {
  empty_trace,       // nothing to play
  byte_value,        // value: the byte, not one the loader writes
  data_while_clock,  // value: the data lines (LINE_TX_DATA, LINE_RX_DATA) that changed
  clock_count,       // value: clocks before this latch, not WORD_BITS
  no_latch,          // value: clocks in the whole trace
  unlatched_clocks,  // value: clocks after the last latch
  ends_high,         // value: the last byte
};

struct Trouble {
  TroubleKind kind;
  std::size_t write_number;  // where it shows; the last write for the end of the trace
  unsigned value;
};

struct TraceDecode {
  std::size_t writes = 0;
  std::vector<Latch> latches;
  std::vector<Trouble> troubles;  // in the order of their write numbers
};

TraceDecode decode_trace(std::span<const std::uint8_t> bytes);

SynthWord split_word(std::uint32_t word);

// The frequency a synthesizer's word selects: (64 N + A) x 12.5 kHz.
double selected_khz(const SynthWord& word);

// True for the values the loader writes: 0, 1, 2, 3, 4, 8, 9, 10, 11.
bool is_loader_byte(std::uint8_t value);
