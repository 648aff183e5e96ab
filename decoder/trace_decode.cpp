#include "trace_decode.h"

#include <iterator>

namespace {

constexpr std::uint32_t WORD_MASK = (1u << WORD_BITS) - 1;
constexpr std::uint8_t DATA_LINES = LINE_TX_DATA | LINE_RX_DATA;

bool rises(std::uint8_t before, std::uint8_t after, std::uint8_t line) {
  return (before & line) == 0 && (after & line) != 0;
}

// A rise at `column`; true when it pushes the oldest one out of every word.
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

// A latch: the fields of the pending rises, last rise first (the last is
// the word's bit 0); none stay pending.
int take_fields(PendingRises& rises, FieldMark marks[WORD_BITS]) {
  const int count = rises.count;
  for (int k = 0; k < count; ++k) {
    FieldMark& mark = marks[k];
    mark.column = rises.columns[count - 1 - k];
    for (const FieldSpan& f : WORD_LAYOUT) {
      if (k < f.lowest || k >= f.lowest + f.width) continue;
      mark.field = f.field;
      mark.bit = k - f.lowest;
    }
  }
  rises.count = 0;
  return count;
}

}  // namespace

bool is_loader_byte(std::uint8_t value) {
  // Data on D0 and D3 with the clock, or the latch alone.
  return value == LINE_LATCH || (value & ~(DATA_LINES | LINE_CLOCK)) == 0;
}

unsigned field_value(const SynthWord& word, Field field) {
  switch (field) {
    case Field::lead_in:
      return word.lead_in;
    case Field::n:
      return word.n;
    case Field::a:
      return word.a;
    case Field::none:
    case Field::latch:
      break;
  }
  return 0;
}

std::uint32_t joined_word(const SynthWord& word) {
  std::uint32_t joined = 0;
  for (const FieldSpan& f : WORD_LAYOUT) joined |= field_value(word, f.field) << f.lowest;
  return joined;
}

SynthWord split_word(std::uint32_t word) {
  unsigned values[std::size(WORD_LAYOUT)];
  for (std::size_t i = 0; i < std::size(WORD_LAYOUT); ++i)
    values[i] = (word >> WORD_LAYOUT[i].lowest) & ((1u << WORD_LAYOUT[i].width) - 1);
  return SynthWord{values[0], values[1], values[2]};
}

double selected_khz(const SynthWord& word) { return (SYNTH_STEPS_PER_N * word.n + word.a) * SYNTH_STEP_KHZ; }

DecoderState start_raw_trace() { return DecoderState{}; }

DecoderState start_capture() {
  DecoderState state;
  state.from_capture = true;
  return state;
}

StepEvents decode_step(DecoderState& state, std::uint8_t value, std::uint64_t at) {
  StepEvents events;
  const std::uint8_t next = value & LINES_WIRED;
  ++state.steps;
  state.last_at = at;
  state.last_value = value;
  if (!is_loader_byte(value)) events.troubles[events.trouble_count++] = {TroubleKind::byte_value, at, value};
  if ((value & ~LINES_WIRED) != 0) ++state.upper_line_bytes;
  if (state.from_capture && !state.started) {
    state.started = true;
    state.lines = next;
    return events;
  }
  state.started = true;
  const std::uint8_t lines = state.lines;

  // A synthesizer samples its data on the rising clock edge; the data must
  // then hold until the clock is low again, so a change in any step that
  // finds the clock high (also the one that drops it) is a race.
  const auto changed = static_cast<unsigned>((lines ^ next) & DATA_LINES);
  if ((lines & LINE_CLOCK) != 0 && changed != 0)
    events.troubles[events.trouble_count++] = {TroubleKind::data_while_clock, at, changed};

  if (rises(lines, next, LINE_CLOCK)) {
    state.tx_register = ((state.tx_register << 1) | ((next & LINE_TX_DATA) != 0 ? 1u : 0u)) & WORD_MASK;
    state.rx_register = ((state.rx_register << 1) | ((next & LINE_RX_DATA) != 0 ? 1u : 0u)) & WORD_MASK;
    ++state.clocks;
    ++state.clocks_in_trace;
    events.clock_rose = true;
    events.pushed_out = note_rise(state.rises, state.steps - 1, events.pushed_column);
  }
  if (rises(lines, next, LINE_LATCH)) {
    // Of a capture, the first latch after fewer clocks than a word has may
    // take bits shifted in before the capture began: no fault seen.
    const bool partial = state.from_capture && state.latches == 0 && state.clocks < WORD_BITS;
    if (state.clocks != WORD_BITS && !partial)
      events.troubles[events.trouble_count++] = {TroubleKind::clock_count, at, state.clocks};
    events.latched = true;
    events.latch = {at, state.clocks, split_word(state.tx_register), split_word(state.rx_register), partial};
    events.mark_count = take_fields(state.rises, events.marks);
    ++state.latches;
    state.clocks = 0;
  }
  state.lines = next;
  return events;
}

std::vector<Trouble> finish_trace(const DecoderState& state) {
  if (state.steps == 0) return {{TroubleKind::empty_trace, 0, 0}};
  std::vector<Trouble> troubles;
  if (state.latches == 0) {
    troubles.push_back({TroubleKind::no_latch, state.last_at, state.clocks_in_trace});
  } else if (state.clocks != 0) {
    troubles.push_back({TroubleKind::unlatched_clocks, state.last_at, state.clocks});
  }
  const std::uint8_t last = state.from_capture ? state.lines : state.last_value;
  if (last != 0) troubles.push_back({TroubleKind::ends_high, state.last_at, last});
  return troubles;
}
