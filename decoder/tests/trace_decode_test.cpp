// The decoder against hand-made traces: the worked frame of 433425 kHz as
// the loaders send it, and that frame with the faults real wiring or a
// broken loader would give it.
#include "report.h"
#include "timing_diagram.h"
#include "trace_decode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 433425 kHz, no shift: transmit N 541 A 50, receive N 515 A 2.
const Bytes WORKED_FRAME = {2, 0, 2, 0, 11, 9, 2, 0, 2, 0, 2, 0, 2, 0, 3, 1, 3, 1, 3, 1,
                            10, 8, 11, 9, 2, 0, 3, 1, 3, 1, 2, 0, 2, 0, 11, 9, 2, 0, 4, 0};

std::vector<TroubleKind> kinds(const TraceDecode& d) {
  std::vector<TroubleKind> k;
  for (const Trouble& t : d.troubles) k.push_back(t.kind);
  return k;
}

TEST(TraceDecode, WorkedFrameGivesBothWordsAndNoTrouble) {
  const TraceDecode d = decode_trace(WORKED_FRAME);
  EXPECT_EQ(40u, d.writes);
  ASSERT_EQ(1u, d.latches.size());
  const Latch& l = d.latches[0];
  EXPECT_EQ(39u, l.write_number);
  EXPECT_EQ(19, l.clocks);
  EXPECT_EQ(0u, l.tx.lead_in);
  EXPECT_EQ(541u, l.tx.n);
  EXPECT_EQ(50u, l.tx.a);
  EXPECT_EQ(0u, l.rx.lead_in);
  EXPECT_EQ(515u, l.rx.n);
  EXPECT_EQ(2u, l.rx.a);
  EXPECT_EQ(433425.0, selected_khz(l.tx));
  EXPECT_EQ(412025.0, selected_khz(l.rx));
  EXPECT_TRUE(d.troubles.empty());
}

TEST(TraceDecode, TwoFramesBackToBackAreTwoLatches) {
  Bytes twice = WORKED_FRAME;
  twice.insert(twice.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
  const TraceDecode d = decode_trace(twice);
  ASSERT_EQ(2u, d.latches.size());
  EXPECT_EQ(79u, d.latches[1].write_number);
  EXPECT_EQ(541u, d.latches[1].tx.n);
  EXPECT_EQ(2u, d.latches[1].rx.a);
  EXPECT_TRUE(d.troubles.empty());
}

TEST(TraceDecode, OnlyTheLoadersByteValuesPass) {
  std::vector<int> allowed;
  for (int v = 0; v < 256; ++v)
    if (is_loader_byte(static_cast<std::uint8_t>(v))) allowed.push_back(v);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 8, 9, 10, 11}), allowed);
}

// A fault done to the worked frame, and what the decoder must say of it.
struct Damage {
  const char* name;
  Bytes trace;
  std::vector<TroubleKind> troubles;
  std::size_t first_trouble_write;
  unsigned first_trouble_value;
  std::size_t latches;
  unsigned tx_n;  // of the first latch, when there is one
};

Bytes with_byte(std::size_t index, std::uint8_t value) {
  Bytes b = WORKED_FRAME;
  b[index] = value;
  return b;
}

Bytes without(std::size_t index, std::size_t count) {
  Bytes b = WORKED_FRAME;
  b.erase(b.begin() + static_cast<long>(index), b.begin() + static_cast<long>(index + count));
  return b;
}

Bytes with_tail(const Bytes& tail) {
  Bytes b = WORKED_FRAME;
  b.insert(b.end(), tail.begin(), tail.end());
  return b;
}

Bytes raised_while_high() {
  Bytes b = with_byte(15, 9);
  b.insert(b.begin() + 15, 11);
  return b;
}

TEST(TraceDecode, DamagedTracesAreReportedAndStillPlayed) {
  const Damage cases[] = {
      // D4 high along with the clock: no synthesizer sees it, the word is whole.
      {"stray upper bit", with_byte(6, 18), {TroubleKind::byte_value}, 7, 18, 1, 541},
      // The write that drops the clock of N bit 9 also drops transmit data.
      {"data moves with the falling clock", with_byte(5, 8), {TroubleKind::data_while_clock}, 6, LINE_TX_DATA, 1, 541},
      // Receive data rises while the clock of N bit 4 stays high (3, 11, 9 for 3, 1).
      {"data moves while the clock stays high", raised_while_high(), {TroubleKind::data_while_clock}, 16, LINE_RX_DATA, 1, 541},
      // The clock of N bit 4 is lost: the word slides one place, N reads 269.
      {"missing clock", without(14, 2), {TroubleKind::clock_count}, 37, 18, 1, 269},
      // A lost lead-in clock leaves the same word but is still a fault.
      {"missing lead-in clock", without(0, 2), {TroubleKind::clock_count}, 37, 18, 1, 541},
      {"no latch", without(38, 2), {TroubleKind::no_latch}, 38, 19, 0, 0},
      {"ends with the latch high", without(39, 1), {TroubleKind::ends_high}, 39, 4, 1, 541},
      {"clock left after the latch", with_tail({2, 0}), {TroubleKind::unlatched_clocks}, 42, 1, 1, 541},
      {"ends with the clock high", with_tail({2}), {TroubleKind::unlatched_clocks, TroubleKind::ends_high}, 41, 1, 1, 541},
      // The latch written together with the clock: an extra clock and a latch after 20.
      {"latch with the clock", with_byte(38, 6), {TroubleKind::byte_value, TroubleKind::clock_count}, 39, 6, 1, 58},
      {"empty", {}, {TroubleKind::empty_trace}, 0, 0, 0, 0},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    const TraceDecode d = decode_trace(c.trace);
    EXPECT_EQ(c.troubles, kinds(d));
    ASSERT_FALSE(d.troubles.empty());
    EXPECT_EQ(c.first_trouble_write, d.troubles[0].write_number);
    EXPECT_EQ(c.first_trouble_value, d.troubles[0].value);
    ASSERT_EQ(c.latches, d.latches.size());
    if (c.latches > 0) {
      EXPECT_EQ(c.tx_n, d.latches[0].tx.n);
    }
  }
}

TEST(Report, WorkedFrame) {
  EXPECT_EQ(
      "40 writes\n"
      "latch 1 at write 39, after 19 clocks\n"
      "  TX N=541  A=50   433425 kHz\n"
      "  RX N=515  A=2    412025 kHz, channel 433425 kHz\n"
      "  bits TX 00 1000011101 0110010, RX 00 1000000011 0000010\n"
      "1 latch, no trouble\n",
      format_report(decode_trace(WORKED_FRAME)));
}

TEST(Report, TroublesStandInWriteOrderAndTheEndComesLast) {
  // A stray byte early, a latch after 18 clocks, and the lines left high.
  Bytes b = without(14, 2);
  b[2] = 16 + 2;
  b.pop_back();
  EXPECT_EQ(
      "37 writes\n"
      "trouble: write 3: byte 18 is not one the loader writes (0, 1, 2, 3, 4, 8, 9, 10, 11)\n"
      "trouble: write 37: the latch comes after 18 clocks, not 19\n"
      "latch 1 at write 37, after 18 clocks\n"
      "  TX N=269  A=50   215825 kHz\n"
      "  RX N=259  A=2    207225 kHz, channel 228625 kHz\n"
      "  bits TX 00 0100001101 0110010, RX 00 0100000011 0000010\n"
      "trouble: the trace does not end with the lines low: the last write is 4\n"
      "1 latch, 3 troubles\n",
      format_report(decode_trace(b)));
}

TEST(Report, FrequenciesKeepTheirHalfKilohertz) {
  EXPECT_EQ("436037.5", format_khz(436037.5));
  EXPECT_EQ("433425", format_khz(433425.0));
  EXPECT_EQ("0", format_khz(0.0));
}

TEST(Diagram, TextRowsOfTheWorkedFrame) {
  const std::string text = draw_text_diagram(WORKED_FRAME);
  std::string clock = "D1 clock     ";
  for (int i = 0; i < 19; ++i) clock += "\u203e_";
  clock += "__";
  EXPECT_NE(std::string::npos, text.find(clock + "\n")) << text;
  EXPECT_NE(std::string::npos, text.find("TX bit in    0 0 1 0 0 0 0 1 1 1 0 1 0 1 1 0 0 1 0\n")) << text;
  EXPECT_NE(std::string::npos, text.find("RX bit in    0 0 1 0 0 0 0 0 0 0 1 1 0 0 0 0 0 1 0\n")) << text;
  EXPECT_NE(std::string::npos, text.find("field        l l N N N N N N N N N N A A A A A A A L\n")) << text;
  EXPECT_NE(std::string::npos, text.find("write        1   5    10   15   20   25   30   35   40\n")) << text;
}

TEST(Diagram, FieldsAreCountedBackFromTheLatch) {
  // One clock too many: the first one is pushed out of the word and has no field.
  Bytes b = WORKED_FRAME;
  b.insert(b.begin(), {2, 0});
  const std::vector<DiagramColumn> columns = diagram_columns(b);
  EXPECT_TRUE(columns[0].clock_rise);
  EXPECT_EQ(Field::none, columns[0].field);
  EXPECT_EQ(Field::lead_in, columns[2].field);
  EXPECT_EQ(Field::n, columns[6].field);
  EXPECT_EQ(9, columns[6].field_bit);
  EXPECT_EQ(Field::a, columns[38].field);
  EXPECT_EQ(0, columns[38].field_bit);
  EXPECT_EQ(Field::latch, columns[40].field);
}

TEST(Diagram, LongTracesWrapInBlocks) {
  Bytes three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
  const std::string text = draw_text_diagram(three);
  // 120 writes: blocks from write 1 and write 65.
  EXPECT_EQ(0u, text.find("write        1   5"));
  EXPECT_NE(std::string::npos, text.find("\nwrite        65   70"));
  std::size_t widest = 0;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    // Columns, not bytes: the overline is three bytes long.
    std::size_t columns = 0;
    for (unsigned char c : line) columns += (c & 0xC0) != 0x80 ? 1 : 0;
    widest = std::max(widest, columns);
  }
  EXPECT_LE(widest, 80u);
}

TEST(Diagram, SvgHasTheFourLinesAndEscapesItsTitle) {
  const std::string svg = draw_svg_diagram(WORKED_FRAME, decode_trace(WORKED_FRAME), "a <b> & c");
  EXPECT_EQ(0u, svg.find("<?xml"));
  EXPECT_NE(std::string::npos, svg.find("a &lt;b&gt; &amp; c"));
  std::size_t polylines = 0;
  for (std::size_t at = 0; (at = svg.find("<polyline", at)) != std::string::npos; ++at) ++polylines;
  EXPECT_EQ(4u, polylines);
  EXPECT_NE(std::string::npos, svg.find("TX N=541 A=50: 433425 kHz"));
  EXPECT_EQ(svg.size() - 7, svg.rfind("</svg>\n"));
}

}  // namespace
