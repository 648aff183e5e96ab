#include "trace_decode.h"

namespace {

constexpr std::uint32_t WORD_MASK = (1u << WORD_BITS) - 1;
constexpr std::uint8_t DATA_LINES = LINE_TX_DATA | LINE_RX_DATA;

bool rises(std::uint8_t before, std::uint8_t after, std::uint8_t line) {
  return (before & line) == 0 && (after & line) != 0;
}

}  // namespace

bool is_loader_byte(std::uint8_t value) {
  // Data on D0 and D3 with the clock, or the latch alone.
  return value == LINE_LATCH || (value & ~(DATA_LINES | LINE_CLOCK)) == 0;
}

SynthWord split_word(std::uint32_t word) {
  return SynthWord{(word >> 17) & 0x3u, (word >> 7) & 0x3FFu, word & 0x7Fu};
}

double selected_khz(const SynthWord& word) { return (64.0 * word.n + word.a) * STEP_KHZ; }

TraceDecode decode_trace(std::span<const std::uint8_t> bytes) {
  TraceDecode result;
  result.writes = bytes.size();
  std::uint32_t tx_register = 0;
  std::uint32_t rx_register = 0;
  int clocks = 0;  // since the last latch
  int clocks_in_trace = 0;
  std::uint8_t lines = 0;  // D0..D3 before the current write; low at the start

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t write_number = i + 1;
    const std::uint8_t byte = bytes[i];
    if (!is_loader_byte(byte)) result.troubles.push_back({TroubleKind::byte_value, write_number, byte});
    // Only D0..D3 are wired; D4..D7 reach nothing.
    const std::uint8_t next = byte & 0x0F;

    // A synthesizer samples its data on the rising clock edge; the data must
    // then hold until the clock is low again, so a change in any write that
    // finds the clock high (also the one that drops it) is a race.
    const auto changed = static_cast<unsigned>((lines ^ next) & DATA_LINES);
    if ((lines & LINE_CLOCK) != 0 && changed != 0)
      result.troubles.push_back({TroubleKind::data_while_clock, write_number, changed});

    if (rises(lines, next, LINE_CLOCK)) {
      tx_register = ((tx_register << 1) | ((next & LINE_TX_DATA) != 0 ? 1u : 0u)) & WORD_MASK;
      rx_register = ((rx_register << 1) | ((next & LINE_RX_DATA) != 0 ? 1u : 0u)) & WORD_MASK;
      ++clocks;
      ++clocks_in_trace;
    }
    if (rises(lines, next, LINE_LATCH)) {
      if (clocks != WORD_BITS)
        result.troubles.push_back({TroubleKind::clock_count, write_number, static_cast<unsigned>(clocks)});
      result.latches.push_back({write_number, clocks, split_word(tx_register), split_word(rx_register)});
      clocks = 0;
    }
    lines = next;
  }

  if (bytes.empty()) {
    result.troubles.push_back({TroubleKind::empty_trace, 0, 0});
    return result;
  }
  const std::size_t last = bytes.size();
  if (result.latches.empty()) {
    result.troubles.push_back({TroubleKind::no_latch, last, static_cast<unsigned>(clocks_in_trace)});
  } else if (clocks != 0) {
    result.troubles.push_back({TroubleKind::unlatched_clocks, last, static_cast<unsigned>(clocks)});
  }
  if (bytes.back() != 0) result.troubles.push_back({TroubleKind::ends_high, last, bytes.back()});
  return result;
}
