// The timing diagram, as text (its rows, the fields counted back from the
// latch, the blocks and the report lines between them) and as an SVG picture.
#include "support/short_trace.h"
#include "support/worked_frame.h"
#include "timing_diagram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

namespace {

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

// A block waits for its fields while fewer than TEXT_BLOCKS_HELD blocks
// follow it: a latch in the last step of that wait still decides them, one
// step later it is too late.
TEST(Diagram, AFieldIsDecidedUpToTheLastHeldBlock) {
  const std::size_t last_in_time = 1 + std::size_t{TEXT_BLOCK} * TEXT_BLOCKS_HELD;  // the latch's write
  for (const auto& [latch_at, field] : {std::pair<std::size_t, const char*>{last_in_time, "\nfield        A\n"},
                                        {last_in_time + 1, "\nfield        ?\n"}}) {
    SCOPED_TRACE(latch_at);
    Bytes b = {2, 0};
    b.resize(latch_at - 1, 0);
    b.insert(b.end(), {4, 0});
    const std::string text = format_report(b, true);
    EXPECT_NE(std::string::npos, text.find(field)) << text.substr(0, 800);
    EXPECT_NE(std::string::npos, text.find("latch 1 at write " + std::to_string(latch_at) + ", after 1 clock\n"));
  }
}

TEST(Diagram, LongTracesWrapInBlocks) {
  Bytes three;
  for (int i = 0; i < 3; ++i) three.insert(three.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
  const std::string text = format_report(three, true);
  // 120 writes: blocks from write 1 and write 65.
  EXPECT_EQ(0u, text.find("write        1   5"));
  EXPECT_NE(std::string::npos, text.find("\nwrite        65   70"));
  // Each block's first column is numbered, also where its write is no
  // multiple of five (129), and the numbers go on from the block before.
  Bytes four = three;
  four.insert(four.end(), WORKED_FRAME.begin(), WORKED_FRAME.end());
  const std::string longer = format_report(four, true);
  EXPECT_NE(std::string::npos, longer.find("\nwrite        65   70   75")) << longer;
  EXPECT_NE(std::string::npos, longer.find("\nwrite        129   135  140")) << longer;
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

}  // namespace
