// The four lines of a trace against the write number, as text for a
// terminal and as an SVG picture, with what the synthesizers took in at
// each clock and which field of the word each bit ends up in.
#pragma once

#include "trace_decode.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum class Field { none, lead_in, n, a, latch };

// One write as the diagram shows it.
struct DiagramColumn {
  std::uint8_t lines = 0;   // D0..D3 after the write
  bool clock_rise = false;  // the synthesizers shifted in a bit here
  int tx_bit = -1;          // the bits shifted in, at a clock rise
  int rx_bit = -1;
  Field field = Field::none;  // where the bit lands in the word that is latched
  int field_bit = -1;         // its number in that field: N 9..0, A 6..0, lead-in 1..0
};

// Fields are counted back from each latch over its last 19 clocks; clocks
// that no latch takes, or that are pushed out before it, belong to no field.
std::vector<DiagramColumn> diagram_columns(std::span<const std::uint8_t> bytes);

// Blocks of at most 64 writes, each a ruler, the four lines, the bits shifted
// in and their fields.
std::string draw_text_diagram(std::span<const std::uint8_t> bytes);

std::string draw_svg_diagram(std::span<const std::uint8_t> bytes, const TraceDecode& decode,
                             const std::string& title);
