// The four port lines as a VCD file, as a logic analyzer would have taken
// them: signals D0..D3 (the names an analyzer gives its first four channels
// when they are clipped to pins 2 to 5), one time step per write of a raw
// trace at 1 us a write (time t is write t; time 0 holds the levels before
// the first write), or a capture's own times.
#pragma once

#include "output_sink.h"

#include <cstdint>
#include <string>
#include <string_view>

struct VcdWriter {
  OutputSink out;
  bool low_at_zero = false;  // a raw trace: every line low before the first write
  bool started = false;
  std::uint8_t lines = 0;  // as last written
  std::uint64_t last_at = 0;  // of the last change written
};

// source: what the lines came from, for the header's comment.
// timescale: "1 us" for a raw trace, or the capture's.
VcdWriter vcd_begin(int fd, std::string_view source, std::string_view timescale, bool low_at_zero);
void vcd_step(VcdWriter& vcd, std::uint64_t at, std::uint8_t lines);
// end: the time the picture ends, after the last step.
bool vcd_finish(VcdWriter& vcd, std::uint64_t end);
