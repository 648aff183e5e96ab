// The step decoder against hand-made traces: the worked frame, two frames
// back to back, the damage real wiring or a broken loader does to a frame,
// and counters run past 32 bits.
#include "report.h"
#include "support/short_trace.h"
#include "support/worked_frame.h"
#include "trace_decode.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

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

}  // namespace
