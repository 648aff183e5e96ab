// A logic analyzer's capture in VCD (IEEE 1364 value change dump), read as
// it comes in pieces of any size: the header names the signals, then times
// (#t) and value changes follow, several on a line or one a line. What
// comes out are the steps of the four port lines: each time at which one of
// them changed, with all four levels after every change at that time.
// Other signals are passed over; x and z count as low.
#pragma once

#include "port_lines.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct CaptureStep {
  std::uint64_t at;     // in the capture's timescale
  std::uint8_t lines;   // D0..D3 as LINE_TX_DATA..LINE_RX_DATA
  // Not a step but a value change that cannot be read at `at`: its signal's
  // code holds `byte`, which no code holds (a NUL, a control byte). It may
  // have been a change of a port line, so it is a trouble, not passed over.
  bool garbled = false;
  std::uint8_t byte = 0;
};

// The wiring's names of the lines (D0..D3): a capture's signals for them
// unless it is told others, the names an analyzer gives the channels
// clipped to their pins.
std::array<std::string, PORT_LINE_COUNT> port_line_names();
// The same in a text: "D0, D1, D2 and D3" (between ", ", last_between
// " and "), or "D0=NAME,D1=NAME,..." (after "=NAME").
std::string listed_line_names(const char* between, const char* last_between, const char* after = "");
// "D0..D3".
std::string line_span();

struct VcdReader {
  std::array<std::string, PORT_LINE_COUNT> wanted = port_line_names();  // the signal of each line
  std::string ids[PORT_LINE_COUNT];                                     // their identifier codes once found
  std::string time_unit;                              // "ns" (empty: no $timescale)
  unsigned time_zeros = 0;                            // a timescale of 10 or 100
  std::uint64_t time = 0;                             // the last time read
  std::uint64_t line_number = 1;
  std::string error;  // why the file cannot be read, once it cannot

  // Where the reading is.
  bool in_header = true;
  std::string command;            // the $keyword being read, up to its $end
  std::vector<std::string> words;  // its words, of the header's short commands
  // The scopes the reading is in, joined as "top.sub.", kept only as long
  // as a wanted name could still begin with them: deeper scopes are only
  // counted, so no nesting makes the reader grow.
  std::string scope_path;
  std::vector<std::size_t> scope_starts;  // where each kept scope begins in scope_path
  std::uint64_t scopes_beyond = 0;        // scopes deeper than any wanted name
  std::string cut;  // a word cut by the end of a piece
  bool cut_skipped = false;
  std::string vector_value;  // b... waits for its identifier
  bool want_vector_id = false;
  std::uint8_t levels = 0;
  bool valued = false;  // a line has had a value
  bool stepped = false;
  std::uint8_t stepped_levels = 0;
};

// Where the VCD header begins in the start of a file, or npos when the file
// is no VCD: after blanks, a $ keyword of a header, which a few lines of
// plain text may come before (sigrok-cli puts "META samplerate: ..." there).
std::size_t vcd_header_start(std::string_view start);

// False once the file turns out not to be a VCD that can be read (see error).
bool vcd_feed(VcdReader& reader, std::string_view piece, std::vector<CaptureStep>& steps);
bool vcd_end(VcdReader& reader, std::vector<CaptureStep>& steps);
