// The four lines between the port and the two synthesizers, as they are
// wired: the one table that whatever names, drives or draws a line reads.
// The load core's lanes are checked against it, the port's backends drive
// its lines, framedecode names and draws them. Facts of the wiring alone,
// no arithmetic: framedecode, which checks the load core's arithmetic,
// shares this table without the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

struct PortLine {
  const char* name;           // the port's data line, "D0"; a logic analyzer's channel of the same name
  const char* role;           // as the wiring's documentation says it: "serial data of the transmit synthesizer"
  const char* short_role;     // "transmit data"
  const char* label;          // the role where a diagram has little room: "TX data"
  const char* adapter_pin;    // on an FT232R or FT-X adapter in bit-bang mode: "TXD"
  const char* channel_a_pin;  // on an FT2232, FT4232 or FT232H, channel A: "ADBUS0"
  unsigned db25_pin;          // on the port's 25-pin connector
  std::uint8_t bit;           // its value in the port byte
};

// In the order of their bits: line k is bit k of the port byte.
inline constexpr PortLine PORT_LINES[] = {
    {"D0", "serial data of the transmit synthesizer", "transmit data", "TX data", "TXD", "ADBUS0", 2, 1},
    {"D1", "clock", "clock", "clock", "RXD", "ADBUS1", 3, 2},
    {"D2", "latch", "latch", "latch", "RTS", "ADBUS2", 4, 4},
    {"D3", "serial data of the receive synthesizer", "receive data", "RX data", "CTS", "ADBUS3", 5, 8},
};
inline constexpr std::size_t PORT_LINE_COUNT = std::size(PORT_LINES);

// Each line's place in the table.
inline constexpr std::size_t TX_DATA_LINE = 0;
inline constexpr std::size_t CLOCK_LINE = 1;
inline constexpr std::size_t LATCH_LINE = 2;
inline constexpr std::size_t RX_DATA_LINE = 3;

// The bits of every wired line (D0..D3); the port's other lines reach nothing.
constexpr std::uint8_t wired_lines() {
  std::uint8_t bits = 0;
  for (const PortLine& line : PORT_LINES) bits = static_cast<std::uint8_t>(bits | line.bit);
  return bits;
}

constexpr bool lines_in_bit_order() {
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k)
    if (PORT_LINES[k].bit != 1u << k) return false;
  return true;
}
static_assert(lines_in_bit_order(), "line k must be bit k: the VCD and the diagrams index lines by bit");
