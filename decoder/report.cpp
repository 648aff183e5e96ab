/*
 * Turns decoded latches, troubles and counts into the lines of the text report, returning each
 * piece as a string and writing nothing out. Nothing is kept between calls, so the numbering of
 * latches and the order of the lines rest with the caller. The small helpers at the top spell
 * numbers, bit strings and plurals, and the public functions join them into sentences. Every
 * position goes through place(), which makes the same wording serve a raw trace and a capture.
 */
#include "report.h"

#include "output_sink.h"

#include <cmath>
#include <cstdio>

namespace {

std::string number(std::uint64_t value) {
  std::string text;
  append_number(text, value);
  return text;
}

// Writes exactly width digits, highest bit first, keeping leading zeros: bits(5, 4) gives "0101".
// A width of 0 gives an empty string.
std::string bits(unsigned value, int width) {
  std::string text;
  for (int i = width - 1; i >= 0; --i) text.push_back(((value >> i) & 1u) != 0 ? '1' : '0');
  return text;
}

std::string word_line(const char* side, const SynthWord& word) {
  // "  TX N=541  A=50 ": each number left in a field of its own width.
  std::string line = std::string("  ") + side + " N=";
  const auto padded = [&line](unsigned value, std::size_t width) {
    const std::size_t from = line.size();
    append_number(line, value);
    // A value wider than its field is not cut; it only pushes the rest of the line to the right.
    if (line.size() - from < width) line.append(width - (line.size() - from), ' ');
  };
  padded(word.n, 4);
  line += " A=";
  padded(word.a, 3);
  return line;
}

// The whole 19-bit word as taken: lead-in, N and A, most significant first.
std::string word_bits(const SynthWord& word) {
  std::string text;
  for (const FieldSpan& f : WORD_LAYOUT) {
    if (!text.empty()) text += ' ';
    text += bits(field_value(word, f.field), f.width);
  }
  return text;
}

// data_lines is a mask of the data lines that moved. Anything other than both bits or the transmit
// bit alone is worded as receive data.
std::string lines_named(std::uint64_t data_lines) {
  const PortLine& tx = PORT_LINES[TX_DATA_LINE];
  const PortLine& rx = PORT_LINES[RX_DATA_LINE];
  if (data_lines == (LINE_TX_DATA | LINE_RX_DATA))
    return std::string("transmit and receive data (") + tx.name + ", " + rx.name + ") change";
  const PortLine& line = data_lines == LINE_TX_DATA ? tx : rx;
  return std::string(line.short_role) + " (" + line.name + ") changes";
}

// "(0, 1, 2, 3, 4, 8, 9, 10, 11)": the values the loader writes.
std::string loader_bytes() {
  std::string text;
  // The list is drawn from is_loader_byte itself, so the message follows that check when it
  // changes. The first value found opens the bracket, the others get a comma.
  for (unsigned value = 0; value <= LINES_WIRED; ++value) {
    if (!is_loader_byte(static_cast<std::uint8_t>(value))) continue;
    text += text.empty() ? "(" : ", ";
    append_number(text, value);
  }
  return text + ")";
}

// Only a count of 1 takes the singular, so 0 reads "0 clocks". The two phrases may carry their
// verb along, as the unlatched clocks do.
std::string plural(std::uint64_t count, const char* one, const char* many) {
  return number(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string place(const Where& where, std::uint64_t at) {
  if (!where.capture) return "write " + number(at);
  std::string text = number(at);
  // The scale is applied by adding zeros to the text, not by multiplying, so a large time cannot
  // overflow. With one zero and "ns", 1234 reads "12340 ns", while time 0 stays a single "0".
  if (at != 0) text.append(where.time_zeros, '0');
  if (where.time_unit.empty()) return "time " + text;
  return text + " " + where.time_unit;
}

std::string format_khz(double khz) {
  // Frequencies come in steps of 12.5 kHz: whole or half kHz, written exactly.
  const double halves = std::round(khz * 2);
  // Values that are not whole halves, that are too large for the integer path below, or that are
  // not finite are left to snprintf with one decimal.
  if (halves != khz * 2 || std::fabs(halves) > 1e15) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, "%.1f", khz);
    return length < 0 ? std::string() : std::string(text);
  }
  const bool negative = halves < 0;
  const auto whole = static_cast<std::uint64_t>(std::fabs(halves)) / 2;
  std::string text = negative ? "-" : "";
  append_number(text, whole);
  // An odd count of halves means half a kHz: 436037.5 gives 872075 halves, so 436037 and then
  // ".5".
  if (static_cast<std::uint64_t>(std::fabs(halves)) % 2 != 0) text += ".5";
  return text;
}

std::string latch_block(const Where& where, const Latch& latch, std::uint64_t number) {
  // The parameter number hides the helper of the same name, hence the :: in front of the call.
  std::string block = "latch " + ::number(number) + " at " + place(where, latch.at) + ", after " +
                      plural(latch.clocks, "clock", "clocks");
  if (latch.partial) {
    // Only the bits shifted in since the capture began are known.
    const int seen = static_cast<int>(latch.clocks);
    const auto seen_bits = [&](const SynthWord& w) {
      // The mask keeps the low bits, the ones shifted in last: after 3 clocks it is 7 and three
      // digits are shown. With no clock seen there is nothing to show but "none".
      return seen == 0 ? std::string("none") : bits(joined_word(w) & ((1u << seen) - 1), seen);
    };
    block += ": the capture begins inside this frame, its words are not whole\n";
    block += "  last bits TX " + seen_bits(latch.tx) + ", RX " + seen_bits(latch.rx) + "\n";
    // Returning here keeps frequencies out of a partial latch's block, since they would be worked
    // out from incomplete words.
    return block;
  }
  const double tx_khz = selected_khz(latch.tx);
  const double rx_khz = selected_khz(latch.rx);
  block += "\n";
  block += word_line("TX", latch.tx) + "  " + format_khz(tx_khz) + " kHz\n";
  // The receive synthesizer runs below the channel by a fixed offset, so both are given: 412025
  // kHz stands beside channel 433425 kHz.
  block += word_line("RX", latch.rx) + "  " + format_khz(rx_khz) + " kHz, channel " +
           format_khz(rx_khz + RX_SYNTH_BELOW_CHANNEL_KHZ) + " kHz\n";
  block += "  bits TX " + word_bits(latch.tx) + ", RX " + word_bits(latch.rx) + "\n";
  return block;
}

// What t.value means depends on the kind: a byte or line state, a mask of data lines, or a count
// of clocks. Troubles of the trace as a whole leave the place out.
std::string describe_trouble(const Where& where, const Trouble& t) {
  const std::string at = place(where, t.at);
  switch (t.kind) {
    case TroubleKind::empty_trace:
      return where.capture ? "trouble: the capture has no value of the four lines" : "trouble: the trace is empty";
    case TroubleKind::byte_value:
      if (where.capture)
        return "trouble: " + at + ": the lines read " + number(t.value) + ", not a state the loader writes " +
               loader_bytes();
      return "trouble: " + at + ": byte " + number(t.value) + " is not one the loader writes " + loader_bytes();
    case TroubleKind::data_while_clock:
      return "trouble: " + at + ": " + lines_named(t.value) + " while the clock is high";
    case TroubleKind::clock_count:
      return "trouble: " + at + ": the latch comes after " + plural(t.value, "clock", "clocks") + ", not " +
             number(WORD_BITS);
    case TroubleKind::no_latch:
      return "trouble: no latch in the " + std::string(where.capture ? "capture" : "trace") + ": " +
             plural(t.value, "clock", "clocks") + " shifted in and never taken";
    case TroubleKind::unlatched_clocks:
      return "trouble: " + plural(t.value, "clock after the last latch is", "clocks after the last latch are") +
             " never taken";
    case TroubleKind::ends_high:
      if (where.capture) return "trouble: the capture does not end with the lines low: they read " + number(t.value);
      return "trouble: the trace does not end with the lines low: the last write is " + number(t.value);
    case TroubleKind::garbled_change:
      return "trouble: " + at + ": a value change whose signal code holds byte " + number(t.value) +
             ", which no code holds, is not taken";
  }
  // Reached only by a kind without a case above. The switch has no default, so a compiler that
  // checks enum switches can point out a kind left out.
  return "trouble";
}

std::string report_summary(const Where& where, std::uint64_t steps, std::uint64_t latches, std::uint64_t troubles) {
  std::string text = plural(steps, where.capture ? "step" : "write", where.capture ? "steps" : "writes") + ", " +
                     plural(latches, "latch", "latches") + ", ";
  text += troubles == 0 ? std::string("no trouble") : plural(troubles, "trouble", "troubles");
  return text + "\n";
}

std::string not_a_trace_note(const Where& where, std::uint64_t steps, std::uint64_t upper_line_bytes,
                             bool first_bytes) {
  // A loader never raises D4..D7: a file mostly made of such bytes (text,
  // say) was never a port trace, and its troubles say nothing of a loader.
  if (where.capture || steps == 0 || upper_line_bytes * 2 < steps) return {};
  return "this is no port trace: " + number(upper_line_bytes) + (first_bytes ? " of its first " : " of its ") +
         plural(steps, "byte", "bytes") + " set lines D4 to D7, which no loader does (a text file?)\n";
}

std::string held_back_note(const HeldBack& held) {
  if (held.troubles == 0 && held.latches == 0) return {};
  std::string text = "(";
  if (held.troubles != 0) text += plural(held.troubles, "more trouble", "more troubles");
  // The joining word appears only when both counts are there: "(3 more troubles and 1 more latch
  // not shown; --all shows them)".
  if (held.troubles != 0 && held.latches != 0) text += " and ";
  if (held.latches != 0) text += plural(held.latches, "more latch", "more latches");
  return text + " not shown; --all shows them)\n";
}
