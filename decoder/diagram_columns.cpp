#include "timing_diagram.h"

bool note_rise(PendingRises& rises, std::uint64_t column, std::uint64_t& pushed_out) {
  bool pushed = false;
  if (rises.count == WORD_BITS) {
    pushed_out = rises.columns[0];
    pushed = true;
    for (int i = 1; i < WORD_BITS; ++i) rises.columns[i - 1] = rises.columns[i];
    --rises.count;
  }
  rises.columns[rises.count++] = column;
  return pushed;
}

int take_fields(PendingRises& rises, FieldMark marks[WORD_BITS]) {
  // The last clock is A bit 0, the 7th from last A bit 6, then N 0..9 and the lead-in.
  const int count = rises.count;
  for (int k = 0; k < count; ++k) {
    FieldMark& mark = marks[k];
    mark.column = rises.columns[count - 1 - k];
    if (k < 7) {
      mark.field = Field::a;
      mark.bit = k;
    } else if (k < 17) {
      mark.field = Field::n;
      mark.bit = k - 7;
    } else {
      mark.field = Field::lead_in;
      mark.bit = k - 17;
    }
  }
  rises.count = 0;
  return count;
}
