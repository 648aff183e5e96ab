#include "vcd_write.h"

#include "port_lines.h"
#include "trace_decode.h"

#include <iterator>

namespace {

// Identifier codes of the lines, D0..D3, as simulators hand them out.
constexpr char CODES[] = {'!', '"', '#', '$'};
static_assert(std::size(CODES) == PORT_LINE_COUNT, "a code for each line of the wiring table");

// The header's comment is ASCII text without "$end" in it.
std::string plain_text(std::string_view text) {
  std::string out;
  for (const char c : text) out.push_back(c >= 0x20 && c < 0x7f && c != '$' ? c : '?');
  return out;
}

void change(std::string& s, std::uint8_t lines, std::size_t k) {
  s += (lines & PORT_LINES[k].bit) != 0 ? '1' : '0';
  s += CODES[k];
}

// The levels before the first write: every line low.
std::string all_low_at_zero() {
  std::string s = "#0\n$dumpvars\n";
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    if (k != 0) s += ' ';
    change(s, 0, k);
  }
  return s + "\n$end\n";
}

// "D0 pin 2 transmit data, D1 pin 3 clock, ...", for the header's comment.
std::string lines_wired() {
  std::string s;
  for (const PortLine& line : PORT_LINES) {
    if (!s.empty()) s += ", ";
    s += std::string(line.name) + " pin " + std::to_string(line.db25_pin) + " " + line.short_role;
  }
  return s;
}

}  // namespace

VcdWriter vcd_begin(int fd, std::string_view source, std::string_view timescale, bool low_at_zero) {
  VcdWriter vcd;
  vcd.low_at_zero = low_at_zero;
  vcd.out = sink_to_fd(fd);
  std::string s = "$comment\n  " + plain_text(source) + "\n  " + lines_wired() + "\n$end\n";
  s += "$version framedecode $end\n$timescale ";
  s += timescale;
  s += " $end\n$scope module parport $end\n";
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    s += "$var wire 1 ";
    s += CODES[k];
    s += ' ';
    s += PORT_LINES[k].name;
    s += " $end\n";
  }
  s += "$upscope $end\n$enddefinitions $end\n";
  sink_put(vcd.out, s);
  return vcd;
}

void vcd_step(VcdWriter& vcd, std::uint64_t at, std::uint8_t lines) {
  lines &= LINES_WIRED;
  std::string s;
  // A raw trace's lines are low before its first write, at time 0.
  if (!vcd.started && vcd.low_at_zero && at != 0) {
    s += all_low_at_zero();
    vcd.started = true;
  }
  if (!vcd.started || lines != vcd.lines) {
    s += '#';
    append_number(s, at);
    s += '\n';
    if (!vcd.started) s += "$dumpvars\n";
    bool first = true;
    for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
      if (vcd.started && ((lines ^ vcd.lines) & PORT_LINES[k].bit) == 0) continue;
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
  if (!vcd.started) s += all_low_at_zero();
  if (end > vcd.last_at) {
    s += '#';
    append_number(s, end);
    s += '\n';
  }
  sink_put(vcd.out, s);
  return sink_flush(vcd.out);
}
