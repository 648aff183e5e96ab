// The decoded trace as text, made as it plays: one block per latch with
// both words and the frequencies they select, each trouble where it shows,
// and at the end the troubles of the trace as a whole and a summary.
#pragma once

#include "trace_decode.h"

#include <cstdint>
#include <string>

// How a trace counts where things happen: write numbers of a raw trace, or
// the times of a capture in the unit of its timescale.
struct Where {
  bool capture = false;
  std::string time_unit;  // "10 ns"-style scale of a capture's times; empty: no unit given
  unsigned time_zeros = 0;  // a scale of 10 or 100: the zeros appended to a time
};

// "write 39", or "12340 ns" for a capture.
std::string place(const Where& where, std::uint64_t at);

std::string latch_block(const Where& where, const Latch& latch, std::uint64_t number);

// One trouble as a line of text, without its line end.
std::string describe_trouble(const Where& where, const Trouble& trouble);

// "40 writes, 1 latch, no trouble" (a capture counts its steps).
std::string report_summary(const Where& where, std::uint64_t steps, std::uint64_t latches, std::uint64_t troubles);

// One line, when most bytes of a raw trace have D4..D7 set: the file cannot
// be a port trace; empty otherwise. first_bytes: the bytes counted are the
// first ones only, the verdict given before the rest is read.
std::string not_a_trace_note(const Where& where, std::uint64_t steps, std::uint64_t upper_line_bytes,
                             bool first_bytes = false);

// What of the report was not shown, counted.
struct HeldBack {
  std::uint64_t troubles = 0;
  std::uint64_t latches = 0;
};

// One line counting the troubles and latches not shown and naming the
// option that shows them; empty when none was held back.
std::string held_back_note(const HeldBack& held);

// A frequency in kHz: digits, and ".5" where it has half a kHz.
std::string format_khz(double khz);

