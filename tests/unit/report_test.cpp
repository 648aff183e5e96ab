// The report's text: the latch blocks, the troubles in the order of their
// writes, the frequencies, the counts in good English, and a file that is
// no trace at all.
#include "report.h"
#include "support/short_trace.h"
#include "support/worked_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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

// "Mostly" is half or more: the note's bound, from either side.
TEST(Report, HalfTheBytesOnTheUpperLinesIsNoTraceOneFewerIsOne) {
  const struct {
    std::size_t upper, low;
    bool note;
  } cases[] = {{20, 20, true}, {19, 21, false}, {21, 19, true}, {1, 1, true}, {1, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.upper) + " of " + std::to_string(c.upper + c.low));
    Bytes bytes(c.upper, 0x30);
    bytes.insert(bytes.end(), c.low, 0);
    const std::string note = "this is no port trace: " + std::to_string(c.upper) + " of its " +
                             std::to_string(c.upper + c.low) + " bytes set lines D4 to D7";
    EXPECT_EQ(c.note, format_report(bytes).find(note) != std::string::npos) << format_report(bytes);
  }
}

}  // namespace
