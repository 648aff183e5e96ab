#include "report.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string format(const char* pattern, auto... values) {
  char text[256];
  const int length = std::snprintf(text, sizeof text, pattern, values...);
  return length < 0 ? std::string() : std::string(text, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof text - 1));
}

std::string bits(unsigned value, int width) {
  std::string text;
  for (int i = width - 1; i >= 0; --i) text.push_back(((value >> i) & 1u) != 0 ? '1' : '0');
  return text;
}

std::string word_line(const char* side, const SynthWord& word) {
  return format("  %s N=%-4u A=%-3u", side, word.n, word.a);
}

// The whole 19-bit word as taken: lead-in, N and A, most significant first.
std::string word_bits(const SynthWord& word) {
  return bits(word.lead_in, 2) + " " + bits(word.n, 10) + " " + bits(word.a, 7);
}

std::string lines_named(unsigned data_lines) {
  if (data_lines == (LINE_TX_DATA | LINE_RX_DATA)) return "transmit and receive data (D0, D3) change";
  if (data_lines == LINE_TX_DATA) return "transmit data (D0) changes";
  return "receive data (D3) changes";
}

// Troubles of the trace as a whole come after every latch.
bool about_the_end(const Trouble& t) {
  return t.kind == TroubleKind::empty_trace || t.kind == TroubleKind::no_latch ||
         t.kind == TroubleKind::unlatched_clocks || t.kind == TroubleKind::ends_high;
}

std::string latch_block(const Latch& latch, std::size_t index) {
  const double tx_khz = selected_khz(latch.tx);
  const double rx_khz = selected_khz(latch.rx);
  std::string block = format("latch %zu at write %zu, after %d clocks\n", index, latch.write_number, latch.clocks);
  block += word_line("TX", latch.tx) + "  " + format_khz(tx_khz) + " kHz\n";
  block += word_line("RX", latch.rx) + "  " + format_khz(rx_khz) + " kHz, channel " +
           format_khz(rx_khz + RX_OFFSET_KHZ) + " kHz\n";
  block += "  bits TX " + word_bits(latch.tx) + ", RX " + word_bits(latch.rx) + "\n";
  return block;
}

}  // namespace

std::string format_khz(double khz) {
  const double whole = static_cast<double>(static_cast<long long>(khz));
  if (whole == khz) return format("%.0f", khz);
  return format("%.1f", khz);
}

std::string describe_trouble(const Trouble& t) {
  switch (t.kind) {
    case TroubleKind::empty_trace:
      return "trouble: the trace is empty";
    case TroubleKind::byte_value:
      return format("trouble: write %zu: byte %u is not one the loader writes (0, 1, 2, 3, 4, 8, 9, 10, 11)",
                    t.write_number, t.value);
    case TroubleKind::data_while_clock:
      return format("trouble: write %zu: %s while the clock is high", t.write_number, lines_named(t.value).c_str());
    case TroubleKind::clock_count:
      return format("trouble: write %zu: the latch comes after %u clocks, not %d", t.write_number, t.value, WORD_BITS);
    case TroubleKind::no_latch:
      return format("trouble: no latch in the trace: %u clocks shifted in and never taken", t.value);
    case TroubleKind::unlatched_clocks:
      return format("trouble: %u clocks after the last latch are never taken", t.value);
    case TroubleKind::ends_high:
      return format("trouble: the trace does not end with the lines low: the last write is %u", t.value);
  }
  return "trouble";
}

std::string format_report(const TraceDecode& decode) {
  std::string text = format("%zu writes\n", decode.writes);
  std::size_t next_trouble = 0;
  auto troubles_up_to = [&](std::size_t write_number) {
    while (next_trouble < decode.troubles.size() && decode.troubles[next_trouble].write_number <= write_number &&
           !about_the_end(decode.troubles[next_trouble]))
      text += describe_trouble(decode.troubles[next_trouble++]) + "\n";
  };
  for (std::size_t i = 0; i < decode.latches.size(); ++i) {
    troubles_up_to(decode.latches[i].write_number);
    text += latch_block(decode.latches[i], i + 1);
  }
  troubles_up_to(decode.writes);
  for (; next_trouble < decode.troubles.size(); ++next_trouble)
    text += describe_trouble(decode.troubles[next_trouble]) + "\n";
  const std::size_t latches = decode.latches.size();
  const std::size_t troubles = decode.troubles.size();
  text += format("%zu %s, ", latches, latches == 1 ? "latch" : "latches");
  text += troubles == 0 ? std::string("no trouble\n") : format("%zu %s\n", troubles, troubles == 1 ? "trouble" : "troubles");
  return text;
}
