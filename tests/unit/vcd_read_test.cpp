// The VCD reader on captures as an analyzer's software writes them, read in
// pieces of any size and played through the decoder as framedecode plays
// them: the steps it gives, the times the report carries, deep scopes, and
// the headers and value changes it cannot read.
#include "playback.h"
#include "support/worked_frame.h"
#include "trace_decode.h"
#include "vcd_read.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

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
