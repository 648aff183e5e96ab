// The decoder against hand-made traces: the worked frame of 433425 kHz as
// the loaders send it, and that frame with the faults real wiring or a
// broken loader would give it.
#include "playback.h"
#include "report.h"
#include "support/short_trace.h"
#include "timing_diagram.h"
#include "trace_decode.h"
#include "vcd_read.h"
#include "xml_text.h"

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
  EXPECT_EQ(39u, l.at);
  EXPECT_EQ(19u, l.clocks);
  EXPECT_FALSE(l.partial);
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
  EXPECT_EQ(79u, d.latches[1].at);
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
    EXPECT_EQ(c.first_trouble_write, d.troubles[0].at);
    EXPECT_EQ(c.first_trouble_value, d.troubles[0].value);
    ASSERT_EQ(c.latches, d.latches.size());
    if (c.latches > 0) {
      EXPECT_EQ(c.tx_n, d.latches[0].tx.n);
    }
  }
}

TEST(Report, WorkedFrame) {
  EXPECT_EQ(
      "latch 1 at write 39, after 19 clocks\n"
      "  TX N=541  A=50   433425 kHz\n"
      "  RX N=515  A=2    412025 kHz, channel 433425 kHz\n"
      "  bits TX 00 1000011101 0110010, RX 00 1000000011 0000010\n"
      "40 writes, 1 latch, no trouble\n",
      format_report(WORKED_FRAME));
}

TEST(Report, TroublesStandInWriteOrderAndTheEndComesLast) {
  // A stray byte early, a latch after 18 clocks, and the lines left high.
  Bytes b = without(14, 2);
  b[2] = 16 + 2;
  b.pop_back();
  EXPECT_EQ(
      "trouble: write 3: byte 18 is not one the loader writes (0, 1, 2, 3, 4, 8, 9, 10, 11)\n"
      "trouble: write 37: the latch comes after 18 clocks, not 19\n"
      "latch 1 at write 37, after 18 clocks\n"
      "  TX N=269  A=50   215825 kHz\n"
      "  RX N=259  A=2    207225 kHz, channel 228625 kHz\n"
      "  bits TX 00 0100001101 0110010, RX 00 0100000011 0000010\n"
      "trouble: the trace does not end with the lines low: the last write is 4\n"
      "37 writes, 1 latch, 3 troubles\n",
      format_report(b));
}

TEST(Report, FrequenciesKeepTheirHalfKilohertz) {
  EXPECT_EQ("436037.5", format_khz(436037.5));
  EXPECT_EQ("433425", format_khz(433425.0));
  EXPECT_EQ("0", format_khz(0.0));
}

// Counts of one read as English: "1 clock", never "1 clocks".
TEST(Report, TroublesCountInGoodEnglish) {
  const Where raw;
  const struct {
    Trouble trouble;
    const char* text;
  } cases[] = {
      {{TroubleKind::clock_count, 5, 1}, "trouble: write 5: the latch comes after 1 clock, not 19"},
      {{TroubleKind::clock_count, 5, 18}, "trouble: write 5: the latch comes after 18 clocks, not 19"},
      {{TroubleKind::no_latch, 2, 1}, "trouble: no latch in the trace: 1 clock shifted in and never taken"},
      {{TroubleKind::no_latch, 2, 0}, "trouble: no latch in the trace: 0 clocks shifted in and never taken"},
      {{TroubleKind::unlatched_clocks, 42, 1}, "trouble: 1 clock after the last latch is never taken"},
      {{TroubleKind::unlatched_clocks, 42, 3}, "trouble: 3 clocks after the last latch are never taken"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.text, describe_trouble(raw, c.trouble));
}

// A file mostly of bytes that raise D4..D7 (text, say) is told apart from a
// damaged trace with a stray byte or two: one line says so, beside its troubles.
TEST(Report, AFileThatCannotBeATraceIsSaidToBeNone) {
  const std::string text_file = "a text file\nwith two lines\n";
  const Bytes text(text_file.begin(), text_file.end());
  const std::string report = format_report(text);
  EXPECT_NE(std::string::npos,
            report.find("\nthis is no port trace: 25 of its 27 bytes set lines D4 to D7, which no loader does "
                        "(a text file?)\n27 writes, "))
      << report;
  EXPECT_EQ(std::string::npos, format_report(with_byte(6, 18)).find("no port trace"));
  EXPECT_EQ(std::string::npos, format_report({}).find("no port trace"));
}

TEST(Diagram, TextRowsOfTheWorkedFrame) {
  const std::string text = format_report(WORKED_FRAME, true);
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
  const std::string text = format_report(b, true);
  EXPECT_NE(std::string::npos, text.find("\nfield          l l N N N N N N N N N N A A A A A A A L\n")) << text;
  EXPECT_NE(std::string::npos, text.find("\nTX bit in    0 0 0 1 0 0 0 0 1 1 1 0 1 0 1 1 0 0 1 0\n")) << text;
}

TEST(Diagram, ReportLinesFollowTheBlockThatDrawsTheirWrites) {
  Bytes three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
  const std::string text = format_report(three, true);
  // The latch at write 39 is drawn in the first block (1..64), those at 79 and 119 in the second.
  const std::size_t second_block = text.find("\nwrite        65");
  ASSERT_NE(std::string::npos, second_block);
  EXPECT_LT(text.find("latch 1 at write 39"), second_block);
  EXPECT_GT(text.find("latch 2 at write 79"), text.find("\nfield  ", second_block));
  EXPECT_GT(text.find("\nfield: l lead-in"), text.find("latch 3 at write 119"));
  const std::string summary = "120 writes, 3 latches, no trouble\n";
  EXPECT_EQ(text.size() - summary.size(), text.rfind(summary));
}

// A clock whose latch is further ahead than a block may wait: the block is
// drawn with '?' for its field, and the report still takes the latch.
TEST(Diagram, AFieldDecidedTooLateIsMarkedUndecided) {
  Bytes b = {2, 0};
  b.resize(2 + TEXT_BLOCK * TEXT_BLOCKS_HELD + 100, 0);
  b.insert(b.end(), {4, 0});
  const std::string text = format_report(b, true);
  EXPECT_EQ(0u, text.find("write        1   5")) << text.substr(0, 400);
  EXPECT_NE(std::string::npos, text.find("\nfield        ?\n"));
  EXPECT_NE(std::string::npos, text.find(", ? no latch within 4096 steps;"));
  EXPECT_NE(std::string::npos, text.find("latch 1 at write 4199, after 1 clock\n"));
}

TEST(Diagram, LongTracesWrapInBlocks) {
  Bytes three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
  const std::string text = format_report(three, true);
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
  const std::string svg = draw_svg_diagram(WORKED_FRAME, "a <b> & c");
  EXPECT_EQ(0u, svg.find("<?xml"));
  EXPECT_NE(std::string::npos, svg.find("a &lt;b&gt; &amp; c"));
  std::size_t polylines = 0;
  for (std::size_t at = 0; (at = svg.find("<polyline", at)) != std::string::npos; ++at) ++polylines;
  EXPECT_EQ(4u, polylines);  // 40 writes: one chunk
  EXPECT_NE(std::string::npos, svg.find("TX N=541 A=50: 433425 kHz"));
  EXPECT_EQ(svg.size() - 7, svg.rfind("</svg>\n"));
}

// The picture's summary counts the latches after the first in good English.
TEST(Diagram, SvgSummaryCountsTheOtherLatches) {
  Bytes frames = WORKED_FRAME;
  for (const auto& [count, text] : {std::pair<int, const char*>{2, ";  and 1 more latch<"}, {3, ";  and 2 more latches<"}}) {
    while (frames.size() < WORKED_FRAME.size() * static_cast<std::size_t>(count))
      frames.insert(frames.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
    EXPECT_NE(std::string::npos, draw_svg_diagram(frames, "t").find(text)) << count;
  }
}

// Counters of 64 bits: clocks past 2^32 since the last latch are counted, not wrapped.
TEST(TraceDecode, ClockCountersDoNotWrap) {
  DecoderState state = start_raw_trace();
  state.clocks = 0xFFFFFFFFu;
  state.clocks_in_trace = 0xFFFFFFFFu;
  decode_step(state, 2, 0x100000000u);
  decode_step(state, 0, 0x100000001u);
  const StepEvents latch = decode_step(state, 4, 0x100000002u);
  ASSERT_TRUE(latch.latched);
  EXPECT_EQ(0x100000000u, latch.latch.clocks);
  ASSERT_EQ(1, latch.trouble_count);
  EXPECT_EQ(0x100000000u, latch.troubles[0].value);
  EXPECT_EQ("trouble: write 4294967298: the latch comes after 4294967296 clocks, not 19",
            describe_trouble(Where{}, latch.troubles[0]));
}

TEST(XmlText, WhatXmlForbidsBecomesTheReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"ctl\x01", "ctl" + R},
      {std::string("nul\0x", 5), "nul" + R + "x"},
      {"del\x7f", "del\x7f"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x80\xBE \xF0\x9F\x93\xBB", "\xC3\xA9t\xC3\xA9 \xE2\x80\xBE \xF0\x9F\x93\xBB"},
      {"latin1 \xE9t\xE9", "latin1 " + R + "t" + R},
      {"cut \xE2\x80", "cut " + R + R},
      {"overlong \xC0\xAF", "overlong " + R + R},
      {"surrogate \xED\xA0\x80", "surrogate " + R + R + R},
      {"beyond \xF4\x90\x80\x80", "beyond " + R + R + R + R},
      {"nonchar \xEF\xBF\xBE", "nonchar " + R},
      {"lone \x80 \xFF", "lone " + R + " " + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(c.out, xml_safe_text(c.in));
  }
  EXPECT_EQ("a &lt;b&gt; &amp; &quot;c&quot;" + R, xml_escaped("a <b> & \"c\"\x02"));
}

// Names and words from outside on a terminal: what could steer it is escaped.
TEST(ShownText, ControlBytesAndBrokenUtf8AreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"trace.bin", "trace.bin"},
      {"\x1b[2J", "\\x1B[2J"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"tab\tline\n", "tab\\x09line\\x0A"},
      {"del\x7f", "del\\x7F"},
      {"csi \xc2\x9b" "2J", "csi \\xC2\\x9B2J"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\xbe", "\xc3\xa9t\xc3\xa9 \xe2\x80\xbe"},
      {"latin1 \xe9t\xe9", "latin1 \\xE9t\\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, shown_text(c.in)) << testing::PrintToString(c.in);
}

// A capture as an analyzer's software writes it: a comment header, other
// signals, several changes on a line, a timescale of 10 ns, and a start in
// the middle of a frame (the last three bits of one, then the worked frame).
std::string captured_frame() {
  std::string vcd =
      "$date Tue Dec 22 10:14:03 2026 $end\n"
      "$version an analyzer 1.2 $end\n"
      "$comment\n  Acquisition with 8/8 channels at 10 MHz\n$end\n"
      "$timescale 10 ns $end\n"
      "$scope module logic $end\n"
      "$var wire 1 ! D0 $end\n$var wire 1 \" D1 $end\n$var wire 1 # D2 $end\n"
      "$var wire 1 $ D3 $end\n$var wire 1 % D4 $end\n$var wire 8 & bus [7:0] $end\n"
      "$upscope $end\n$enddefinitions $end\n"
      "#0\n$dumpvars\n1! 1\" 0# 0$ 0% b00000011 &\n$end\n";
  // The tail of a frame already begun: clock high, two more bits, the latch.
  std::uint64_t t = 50;
  std::uint8_t lines = LINE_TX_DATA | LINE_CLOCK;
  auto change_to = [&](std::uint8_t next) {
    vcd += "#" + std::to_string(t) + " ";
    const char codes[] = {'!', '"', '#', '$'};
    for (int k = 0; k < 4; ++k)
      if (((lines ^ next) >> k & 1) != 0) vcd += std::string(1, (next >> k & 1) ? '1' : '0') + codes[k] + " ";
    vcd += "1%\n";  // another signal changes at each step too
    lines = next;
    t += 50;
  };
  for (const std::uint8_t b : {1, 3, 1, 2, 0, 4, 0}) change_to(b);
  for (const std::uint8_t b : WORKED_FRAME) change_to(b);
  vcd += "#" + std::to_string(t + 500) + "\n";
  return vcd;
}

std::string capture_report(const std::string& vcd, std::size_t piece) {
  Playback play;
  begin_capture(play);
  play.report = sink_to_text();
  VcdReader reader;
  std::vector<CaptureStep> steps;
  const std::size_t header = vcd_header_start(vcd);
  EXPECT_NE(std::string::npos, header);
  for (std::size_t at = header; at <= vcd.size(); at += piece) {
    const bool ok = at == vcd.size() ? vcd_end(reader, steps)
                                     : vcd_feed(reader, std::string_view(vcd).substr(at, piece), steps);
    EXPECT_TRUE(ok) << reader.error;
    play.where.time_unit = reader.time_unit;
    play.where.time_zeros = reader.time_zeros;
    play_capture_steps(play, steps);
    steps.clear();
    if (at == vcd.size()) break;
    if (at + piece > vcd.size()) at = vcd.size() - piece;
  }
  play.decoder.last_at = reader.time;
  play_end(play);
  return play.report.held;
}

TEST(Capture, ReadInPiecesOfAnySizeTheFrameDecodesAsFromRawBytes) {
  const std::string vcd = captured_frame();
  const std::string expected =
      "latch 1 at 3000 ns, after 2 clocks: the capture begins inside this frame, its words are not whole\n"
      "  last bits TX 10, RX 00\n"
      "latch 2 at 23000 ns, after 19 clocks\n"
      "  TX N=541  A=50   433425 kHz\n"
      "  RX N=515  A=2    412025 kHz, channel 433425 kHz\n"
      "  bits TX 00 1000011101 0110010, RX 00 1000000011 0000010\n"
      "48 steps, 2 latches, no trouble\n";
  for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, vcd.size()}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(expected, capture_report(vcd, piece));
  }
}

// Only the first latch of a capture can close a frame begun before it: a
// later short frame is a fault of the loader or the wiring.
TEST(Capture, OnlyTheFirstShortFrameIsTheCapturesStart) {
  std::string vcd = captured_frame();
  // A third frame, 18 clocks: the worked frame without the clock of N bit 4.
  std::uint64_t t = 50 * (7 + WORKED_FRAME.size() + 1);
  const std::size_t end = vcd.rfind('#');
  vcd.erase(end);
  std::uint8_t lines = 0;
  const char codes[] = {'!', '"', '#', '$'};
  for (std::size_t i = 0; i < WORKED_FRAME.size(); ++i) {
    if (i == 14 || i == 15) continue;
    const std::uint8_t next = WORKED_FRAME[i];
    vcd += "#" + std::to_string(t);
    for (int k = 0; k < 4; ++k)
      if (((lines ^ next) >> k & 1) != 0) vcd += std::string(" ") + ((next >> k & 1) ? '1' : '0') + codes[k];
    vcd += "\n";
    lines = next;
    t += 50;
  }
  vcd += "#" + std::to_string(t + 500) + "\n";
  const std::string report = capture_report(vcd, 64);
  EXPECT_NE(std::string::npos, report.find("latch 1 at 3000 ns, after 2 clocks: the capture begins inside this frame"))
      << report;
  EXPECT_NE(std::string::npos, report.find("the latch comes after 18 clocks, not 19\nlatch 3 at ")) << report;
  EXPECT_NE(std::string::npos, report.find("latches, 1 trouble\n")) << report;
}

// A value change whose signal code holds a byte no code may hold (a NUL,
// a control byte) might have been a port line's: a trouble at its time,
// never passed over as another signal's.
TEST(Capture, AnUnreadableValueChangeIsATroubleAtItsTime) {
  const struct {
    const char* name;
    std::string change;
    const char* trouble;
  } cases[] = {
      {"NUL after a code", std::string("1\"\0", 3), "trouble: 11250 ns: a value change whose signal code holds byte 0"},
      {"escape in a code", "0\x1b$", "trouble: 11250 ns: a value change whose signal code holds byte 27"},
      {"vector to a code with a control byte", "b1 \x01#", "trouble: 11250 ns: a value change whose signal code holds byte 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string vcd = captured_frame();
    const std::size_t at = vcd.find("#1150 ");
    ASSERT_NE(std::string::npos, at);
    vcd.insert(at, "#1125 " + c.change + "\n");
    const std::string report = capture_report(vcd, 7);
    EXPECT_NE(std::string::npos, report.find(c.trouble)) << report;
    EXPECT_NE(std::string::npos, report.find(", is not taken\n")) << report;
    EXPECT_NE(std::string::npos, report.find("48 steps, 2 latches, 1 trouble\n")) << report;
  }
}

// Scopes nest as deep as a file likes: a name is still found by its path
// once the reading comes back up, and the reader keeps no more than its
// wanted names need (see bench/framedecode_vcd_scopes.sh for the cost).
TEST(Capture, DeepScopesDoNotHideThePathsBesideThem) {
  std::string vcd = "$scope module top $end\n";
  for (int i = 0; i < 3000; ++i) vcd += "$scope module " + std::string(100, 'a' + i % 26) + " $end\n";
  vcd += "$var wire 1 ? CLK $end\n";  // deep inside: not top.CLK
  for (int i = 0; i < 3000; ++i) vcd += "$upscope $end\n";
  vcd += "$var wire 1 ! D0 $end $var wire 1 \" CLK $end $var wire 1 # D2 $end $var wire 1 $ D3 $end\n"
         "$upscope $end\n$enddefinitions $end\n#0 0! 1\" 0# 0$ 1?\n#5 0\"\n";
  VcdReader reader;
  reader.wanted[1] = "top.CLK";
  std::vector<CaptureStep> steps;
  ASSERT_TRUE(vcd_feed(reader, vcd, steps) && vcd_end(reader, steps)) << reader.error;
  EXPECT_EQ("\"", reader.ids[1]);
  ASSERT_EQ(2u, steps.size());
  EXPECT_EQ(LINE_CLOCK, steps[0].lines);
  EXPECT_LE(reader.scope_path.capacity() + reader.scope_starts.capacity() * sizeof(std::size_t), 1024u);
}

TEST(Capture, TroublesCarryTheirTimes) {
  std::string vcd = captured_frame();
  // Receive data rises while the clock of N bit 4 is high (worked frame write 15, at #1100).
  const std::size_t at = vcd.find("#1150 ");
  ASSERT_NE(std::string::npos, at);
  vcd.insert(at, "#1125 1$\n");
  const std::string report = capture_report(vcd, 64);
  EXPECT_NE(std::string::npos, report.find("trouble: 11250 ns: receive data (D3) changes while the clock is high\n"))
      << report;
}

TEST(Capture, HeadersThatCannotBeRead) {
  const struct {
    const char* name;
    std::string vcd;
    const char* error;
  } cases[] = {
      {"missing line", "$var wire 1 ! D0 $end\n$enddefinitions $end\n#0 0!\n", "line 2: no signal named D1 for line D1"},
      {"wide line", "$var wire 4 ! D0 $end\n", "line 1: signal D0 is 4 bits wide"},
      {"timescale", "$timescale 3 ns $end\n", "line 1: timescale \"3ns\" is not 1, 10 or 100"},
      {"time back", "$var wire 1 ! D0 $end $var wire 1 \" D1 $end $var wire 1 # D2 $end $var wire 1 $ D3 $end\n"
                    "$enddefinitions $end\n#5\n0!\n#4\n", "line 5: time #4 comes after a later one"},
      {"stray word", "$var wire 1 ! D0 $end\nhello\n", "line 2: \"hello\" outside any $ keyword"},
      {"cut header", "$var wire 1 ! D0 $end\n$scope module a", "the file ends inside its header"},
      {"endless word", "$var wire 1 " + std::string(5000, '!') + " D0 $end\n", "line 1: a word longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VcdReader reader;
    std::vector<CaptureStep> steps;
    const bool ok = vcd_feed(reader, c.vcd, steps) && vcd_end(reader, steps);
    EXPECT_FALSE(ok);
    EXPECT_NE(std::string::npos, reader.error.find(c.error)) << reader.error;
  }
}

// A capture whose first time is not 0 begins there: no step of low lines
// before it, so a clock already high is no rising edge.
TEST(Capture, BeginsAtItsFirstValues) {
  VcdReader reader;
  std::vector<CaptureStep> steps;
  const std::string vcd =
      "$var wire 1 ! D0 $end $var wire 1 \" D1 $end $var wire 1 # D2 $end $var wire 1 $ D3 $end $enddefinitions $end\n"
      "#100\n$dumpvars 0! 1\" 0# 0$ $end\n#150 0\"\n#200\n";
  ASSERT_TRUE(vcd_feed(reader, vcd, steps) && vcd_end(reader, steps)) << reader.error;
  ASSERT_EQ(2u, steps.size());
  EXPECT_EQ(100u, steps[0].at);
  EXPECT_EQ(LINE_CLOCK, steps[0].lines);
  EXPECT_EQ(150u, steps[1].at);
  EXPECT_EQ(0, steps[1].lines);
  EXPECT_EQ(200u, reader.time);
}

TEST(Capture, TellsAVcdFromRawBytes) {
  EXPECT_EQ(0u, vcd_header_start("$date today $end"));
  EXPECT_EQ(3u, vcd_header_start(" \n\t$timescale 1 ns $end"));
  EXPECT_EQ(25u, vcd_header_start("META samplerate: 1000000\n$date x $end"));
  EXPECT_EQ(std::string::npos, vcd_header_start(std::string("\x02\x00\x02\x00\x0b\x09$date ", 12)));
  EXPECT_EQ(std::string::npos, vcd_header_start("$datex"));
  EXPECT_EQ(std::string::npos, vcd_header_start(""));
}

}  // namespace
