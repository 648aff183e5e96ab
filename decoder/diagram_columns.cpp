#include "timing_diagram.h"

std::vector<DiagramColumn> diagram_columns(std::span<const std::uint8_t> bytes) {
  std::vector<DiagramColumn> columns(bytes.size());
  std::vector<std::size_t> rises;  // clock rises since the last latch
  std::uint8_t before = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t lines = bytes[i] & 0x0F;
    DiagramColumn& column = columns[i];
    column.lines = lines;
    if ((before & LINE_CLOCK) == 0 && (lines & LINE_CLOCK) != 0) {
      column.clock_rise = true;
      column.tx_bit = (lines & LINE_TX_DATA) != 0 ? 1 : 0;
      column.rx_bit = (lines & LINE_RX_DATA) != 0 ? 1 : 0;
      rises.push_back(i);
    }
    if ((before & LINE_LATCH) == 0 && (lines & LINE_LATCH) != 0) {
      column.field = Field::latch;
      // The last clock is A bit 0, the 7th from last A bit 6, then N 0..9 and the lead-in.
      for (std::size_t k = 0; k < rises.size() && k < static_cast<std::size_t>(WORD_BITS); ++k) {
        DiagramColumn& bit = columns[rises[rises.size() - 1 - k]];
        const int from_last = static_cast<int>(k);
        if (from_last < 7) {
          bit.field = Field::a;
          bit.field_bit = from_last;
        } else if (from_last < 17) {
          bit.field = Field::n;
          bit.field_bit = from_last - 7;
        } else {
          bit.field = Field::lead_in;
          bit.field_bit = from_last - 17;
        }
      }
      rises.clear();
    }
    before = lines;
  }
  return columns;
}
