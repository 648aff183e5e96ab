// Plays the four port lines into the two synthesizers as the hardware would,
// one step at a time, and notes whatever would trouble real hardware.
//
// Each synthesizer is a shift register on its own data line (transmit: D0,
// receive: D3) and the shared clock (D1): on each rising edge of the clock it
// shifts in the level its data line has in that same step. On each rising
// edge of the shared latch (D2) it takes the last 19 bits shifted in: two
// lead-in bits, then N bits 9..0, then A bits 6..0.
//
// A step is one write of a raw byte trace, or one time of a capture at which
// any of the four lines changed. The decoder keeps no history: its state is
// the two registers, the line levels and a few counters, so a trace of any
// length plays in constant memory.
#pragma once

#include "channel_plan.h"
#include "port_lines.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr std::uint8_t LINE_TX_DATA = PORT_LINES[TX_DATA_LINE].bit;
inline constexpr std::uint8_t LINE_CLOCK = PORT_LINES[CLOCK_LINE].bit;
inline constexpr std::uint8_t LINE_LATCH = PORT_LINES[LATCH_LINE].bit;
inline constexpr std::uint8_t LINE_RX_DATA = PORT_LINES[RX_DATA_LINE].bit;
inline constexpr std::uint8_t LINES_WIRED = wired_lines();  // D4..D7 reach nothing

// The fields of one latched 19-bit word.
struct SynthWord {
  unsigned lead_in;  // the two bits ahead of N; the loader always sends 00
  unsigned n;        // 10 bits
  unsigned a;        // 7 bits
};

// The parts of a word as shifted in, and the latch: what each step of a
// frame is for. The word's layout, most significant first, is this table.
enum class Field { none, lead_in, n, a, latch };

struct FieldSpan {
  Field field;
  int width;
  int lowest;  // the word's bit that holds the field's bit 0
};
inline constexpr FieldSpan WORD_LAYOUT[] = {{Field::lead_in, 2, 17}, {Field::n, 10, 7}, {Field::a, 7, 0}};
static_assert(WORD_LAYOUT[0].lowest + WORD_LAYOUT[0].width == WORD_BITS, "the fields fill the word");

// The value of one field of a word.
unsigned field_value(const SynthWord& word, Field field);
// The word as the 19 bits it was taken from.
std::uint32_t joined_word(const SynthWord& word);

// A clock rise's place in the word a latch takes: N 9..0, A 6..0, lead-in 1..0.
struct FieldMark {
  std::uint64_t column;  // 0-based step number of the rise
  Field field;
  int bit;
};

// Fields are counted back from each latch over its last 19 clocks; clocks
// that no latch takes, or that are pushed out before it, belong to no field.
// Only the last 19 rises can still be taken, so that is all that is kept.
struct PendingRises {
  std::uint64_t columns[WORD_BITS] = {};  // oldest first
  int count = 0;
};

// One rising edge of the latch.
struct Latch {
  std::uint64_t at;      // where the latch rose: write number, or time of a capture
  std::uint64_t clocks;  // clock rises since the previous latch (or the start)
  SynthWord tx;
  SynthWord rx;
  // A capture may begin inside a frame: the first latch after fewer than
  // 19 clocks then takes bits that were shifted in before the capture.
  bool partial;
};

enum class TroubleKind {
  empty_trace,       // nothing to play
  byte_value,        // value: the byte, not one the loader writes (of a capture: the four lines)
  data_while_clock,  // value: the data lines (LINE_TX_DATA, LINE_RX_DATA) that changed
  clock_count,       // value: clocks before this latch, not WORD_BITS
  no_latch,          // value: clocks in the whole trace
  unlatched_clocks,  // value: clocks after the last latch
  ends_high,         // value: the last byte (of a capture: the four lines)
  garbled_change,    // of a capture: a value change that cannot be read; value: the byte no signal's code holds
};

struct Trouble {
  TroubleKind kind;
  std::uint64_t at;  // where it shows; the last step for the end of the trace
  std::uint64_t value;
};

// What one step gave: at most a stray byte, a data race and a clock count
// before a latch, in that order; and, for whoever draws the frame, where
// its bits went.
struct StepEvents {
  Trouble troubles[3];
  int trouble_count = 0;
  bool latched = false;
  Latch latch{};
  bool clock_rose = false;  // the synthesizers shifted in a bit in this step
  // A rise pushed out of every word by this one: it belongs to no field.
  bool pushed_out = false;
  std::uint64_t pushed_column = 0;
  // Of a latch: the fields of the rises it takes, the last rise first.
  int mark_count = 0;
  FieldMark marks[WORD_BITS];
};

struct DecoderState {
  bool from_capture = false;  // a capture: its first levels are no edges
  bool started = false;
  std::uint32_t tx_register = 0;
  std::uint32_t rx_register = 0;
  std::uint8_t lines = 0;  // D0..D3 before the current step; low before a raw trace
  std::uint8_t last_value = 0;
  std::uint64_t steps = 0;
  std::uint64_t last_at = 0;
  std::uint64_t clocks = 0;  // since the last latch
  std::uint64_t clocks_in_trace = 0;
  std::uint64_t latches = 0;
  std::uint64_t upper_line_bytes = 0;  // bytes with any of D4..D7 high, which no loader writes
  PendingRises rises;  // the columns of the rises the next latch may take
};

// A raw byte trace: every line is low before the first write, which may
// already raise the clock or the latch.
DecoderState start_raw_trace();
// A capture: the levels of its first step are where it begins, not edges.
DecoderState start_capture();

// value: the byte written (a raw trace) or the four lines (a capture); only
// its low four bits drive the synthesizers.
StepEvents decode_step(DecoderState& state, std::uint8_t value, std::uint64_t at);

// The troubles of the trace as a whole, once it has ended (at most three).
std::vector<Trouble> finish_trace(const DecoderState& state);

SynthWord split_word(std::uint32_t word);

// The frequency a synthesizer's word selects: (64 N + A) x 12.5 kHz.
double selected_khz(const SynthWord& word);

// True for the values the loader writes: 0, 1, 2, 3, 4, 8, 9, 10, 11.
bool is_loader_byte(std::uint8_t value);
