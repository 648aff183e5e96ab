/*
 * Turns levels of the four lines into VCD text: vcd_begin writes the header, vcd_step adds a time
 * and the lines that changed, and vcd_finish adds the end time and flushes. VcdWriter keeps the
 * levels and time last written, so after the first dump a step that changes nothing writes
 * nothing. Steps must come in rising time order, which is not checked here.
 */
#include "vcd_write.h"

#include "trace_decode.h"

namespace {

// Identifier codes of D0..D3, as simulators hand them out.
constexpr char CODES[4] = {'!', '"', '#', '$'};

// The header's comment is ASCII text without "$end" in it.
std::string plain_text(std::string_view text) {
  std::string out;
  for (const char c : text) out.push_back(c >= 0x20 && c < 0x7f && c != '$' ? c : '?');
  return out;
}

void change(std::string& s, std::uint8_t lines, int k) {
  s += (lines >> k & 1) != 0 ? '1' : '0';
  s += CODES[k];
}

}  // namespace

VcdWriter vcd_begin(int fd, std::string_view source, std::string_view timescale, bool low_at_zero) {
  VcdWriter vcd;
  vcd.low_at_zero = low_at_zero;
  vcd.out = sink_to_fd(fd);
  std::string s = "$comment\n  " + plain_text(source) +
                  "\n  D0 pin 2 transmit data, D1 pin 3 clock, D2 pin 4 latch, D3 pin 5 receive data\n$end\n";
  s += "$version framedecode $end\n$timescale ";
  s += timescale;
  s += " $end\n$scope module parport $end\n";
  for (int k = 0; k < 4; ++k) {
    s += "$var wire 1 ";
    s += CODES[k];
    s += " D" + std::to_string(k) + " $end\n";
  }
  s += "$upscope $end\n$enddefinitions $end\n";
  sink_put(vcd.out, s);
  return vcd;
}

void vcd_step(VcdWriter& vcd, std::uint64_t at, std::uint8_t lines) {
  // Bits outside LINES_WIRED go before the comparison, so a change in them alone makes no time
  // step.
  lines &= LINES_WIRED;
  std::string s;
  // A raw trace's lines are low before its first write, at time 0.
  if (!vcd.started && vcd.low_at_zero && at != 0) {
    s += "#0\n$dumpvars\n0! 0\" 0# 0$\n$end\n";
    // vcd.lines is still 0, matching this dump, so the step below writes only the lines that are
    // high.
    vcd.started = true;
  }
  if (!vcd.started || lines != vcd.lines) {
    s += '#';
    append_number(s, at);
    s += '\n';
    if (!vcd.started) s += "$dumpvars\n";
    bool first = true;
    for (int k = 0; k < 4; ++k) {
      // Going from 0001 to 0101 the XOR is 0100, so only D2 is written, as 1#.
      if (vcd.started && ((lines ^ vcd.lines) >> k & 1) == 0) continue;
      if (!first) s += ' ';
      change(s, lines, k);
      first = false;
    }
    s += '\n';
    if (!vcd.started) s += "$end\n";
    vcd.started = true;
    vcd.lines = lines;
    vcd.last_at = at;
  }
  if (!s.empty()) sink_put(vcd.out, s);
}

bool vcd_finish(VcdWriter& vcd, std::uint64_t end) {
  std::string s;
  if (!vcd.started) s += "#0\n$dumpvars\n0! 0\" 0# 0$\n$end\n";
  // An end at the last change's time would only repeat it, and an earlier one would make time run
  // backwards.
  if (end > vcd.last_at) {
    s += '#';
    append_number(s, end);
    s += '\n';
  }
  sink_put(vcd.out, s);
  return sink_flush(vcd.out);
}
