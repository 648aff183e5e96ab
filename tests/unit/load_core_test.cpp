#include "load_core.h"
#include "support/expected_frame.h"
#include "support/port_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string as_text(const Bytes& b) { return {b.begin(), b.end()}; }

struct PlanCase {
  float frequency, shift;
  float tx_frequency, tx_n, tx_a;
  float rx_frequency, rx_n, rx_a;
  int sent_tx_n, sent_rx_n, sent_tx_a, sent_rx_a;  // what the lanes carry
};

const PlanCase plan_cases[] = {
    {433425, 0, 433425, 541, 50, 412025, 515, 2, 541, 515, 50, 2},
    {436037.5f, 0, 436037.5f, 545, 3, 414637.5f, 518, 19, 545, 518, 3, 19},
    {433430, 0, 433430, 541, 50, 412030, 515, 2, 541, 515, 50, 2},
    {433437.5f, 0, 433437.5f, 541, 51, 412037.5f, 515, 3, 541, 515, 51, 3},
    {433425, 1600, 431825, 539, 50, 412025, 515, 2, 539, 515, 50, 2},
    {433425, -1600, 435025, 543, 50, 412025, 515, 2, 543, 515, 50, 2},
    {900000, 0, 900000, 1125, 0, 878600, 1098, 16, 101, 74, 0, 16},
    {1000, 0, 1000, 1, 16, -20400, -25, -32, 1, 999, 16, 96},
    {21000, 0, 21000, 26, 16, -400, -0.0f, -32, 26, 0, 16, 96},
    {21400, 0, 21400, 26, 48, 0, 0, 0, 26, 0, 48, 0},
    {433425, 500000, -66575, -83, -14, 412025, 515, 2, 941, 515, 114, 2},
    {0, 0, 0, 0, 0, -21400, -26, -48, 0, 998, 0, 80},
    {13421773824.0f, 0, 13421773824.0f, 16777216, 81, 13421752320.0f, 16777190, 25, 0, 998, 81, 25},
    // N = -2^31 on both sides, the lowest value that converts; 21400 is
    // below half an ulp of the frequency, so the receive side is the same.
    {-1717986918400.0f, 0, -1717986918400.0f, -2147483648.0f, 0, -1717986918400.0f, -2147483648.0f, 0, 0, 0, 0, 0},
};

class LoadCoreTest : public ::testing::Test {
 protected:
  void SetUp() override { start_recording(); }
};

void expect_same_float(float expected, float actual, const char* what) {
  EXPECT_EQ(expected, actual) << what;
  EXPECT_EQ(std::signbit(expected), std::signbit(actual)) << what << " sign";
}

void expect_plan(const LoadPlan& actual, const LoadPlan& expected) {
  expect_same_float(expected.tx_frequency, actual.tx_frequency, "tx_frequency");
  expect_same_float(expected.tx.n, actual.tx.n, "tx.n");
  expect_same_float(expected.tx.a, actual.tx.a, "tx.a");
  expect_same_float(expected.rx_frequency, actual.rx_frequency, "rx_frequency");
  expect_same_float(expected.rx.n, actual.rx.n, "rx.n");
  expect_same_float(expected.rx.a, actual.rx.a, "rx.a");
}

TEST_F(LoadCoreTest, PlansAndFramesForTheEdgeCases) {
  for (const auto& c : plan_cases) {
    SCOPED_TRACE(testing::Message() << "frequency " << c.frequency << " shift " << c.shift);
    start_recording();
    const auto plan = compute_load_plan(c.frequency, c.shift);
    ASSERT_TRUE(plan.has_value());
    expect_plan(*plan, {c.tx_frequency, c.rx_frequency, {c.tx_n, c.tx_a}, {c.rx_n, c.rx_a}});
    ASSERT_TRUE(send_load_frame(*plan));
    EXPECT_EQ(expected_frame(c.sent_tx_n, c.sent_rx_n, c.sent_tx_a, c.sent_rx_a), as_text(recorded_port_bytes()));
  }
}

TEST_F(LoadCoreTest, WorkedExampleBytes) {
  const auto plan = compute_load_plan(433425, 0);
  ASSERT_TRUE(plan && send_load_frame(*plan));
  const Bytes expected{2, 0, 2, 0, 11, 9, 2, 0, 2, 0, 2, 0, 2, 0, 3, 1, 3, 1, 3, 1,
                       10, 8, 11, 9, 2, 0, 3, 1, 3, 1, 2, 0, 2, 0, 11, 9, 2, 0, 4, 0};
  EXPECT_EQ(expected, recorded_port_bytes());
}

TEST_F(LoadCoreTest, SendingTwiceSendsTheSameFrameTwice) {
  const auto plan = compute_load_plan(433425, 0);
  ASSERT_TRUE(plan && send_load_frame(*plan) && send_load_frame(*plan));
  const Bytes& b = recorded_port_bytes();
  ASSERT_EQ(2u * FRAME_WRITES, b.size());
  EXPECT_EQ(Bytes(b.begin(), b.begin() + FRAME_WRITES), Bytes(b.begin() + FRAME_WRITES, b.end()));
  EXPECT_EQ(0, b[FRAME_WRITES - 1]);
}

TEST_F(LoadCoreTest, CounterBeyond32BitsStopsAfterTheLeadIn) {
  struct {
    float frequency, tx_n;
  } const cases[] = {
      {2000000000000.0f, 2500000000.0f},
      {1717986918400.0f, 2147483648.0f},  // 2^31 exactly, one past the largest
      // The next value below -2^31 * 800; its N, -2147483811.84 truncated,
      // is stored as -2^31 - 256.
      {-1717987049472.0f, -2147483904.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "frequency " << c.frequency);
    start_recording();
    const auto plan = compute_load_plan(c.frequency, 0);
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(c.tx_n, plan->tx.n);
    EXPECT_FALSE(send_load_frame(*plan));
    EXPECT_EQ((Bytes{2, 0, 2, 0}), recorded_port_bytes());
  }
}

TEST_F(LoadCoreTest, TransmitFrequencyBeyondSinglePrecisionGivesNoPlan) {
  EXPECT_FALSE(compute_load_plan(3e38f, -3e38f).has_value());
  EXPECT_FALSE(compute_load_plan(-3e38f, 3e38f).has_value());
  // Half an ulp above the largest float rounds (to even) beyond it; just
  // under half an ulp rounds back to it.
  const float largest = std::numeric_limits<float>::max();
  const float half_ulp = std::ldexp(1.0f, 103);
  EXPECT_FALSE(compute_load_plan(largest, -half_ulp).has_value());
  const auto just_fits = compute_load_plan(largest, -std::nextafter(half_ulp, 0.0f));
  ASSERT_TRUE(just_fits.has_value());
  EXPECT_EQ(largest, just_fits->tx_frequency);
  EXPECT_TRUE(recorded_port_bytes().empty());
}

// Where rounding decides: sums that fall on or next to a halfway point
// between singles, and quotients that a 64-bit significand (the x87) or a
// 113-bit one (IEEE quad, the long double of arm64) rounds onto the next
// integer before the truncation or the floor, so that the intermediate
// results of the two differ. Each expected value is the single nearest to
// the formula's value in exact arithmetic, worked out apart from this code
// with exact fractions; the build for every CPU must store it.
TEST_F(LoadCoreTest, NearTiesStoreTheSinglesOfExactArithmetic) {
  struct {
    const char* why;
    float frequency, shift;
    float tx_frequency, tx_n, tx_a;
    float rx_frequency, rx_n, rx_a;
  } const cases[] = {
      {"2^24 + 1: a tie, to even", 0x1p+24f, -1.0f, 0x1p+24f, 20971, 33, 16755816, 20944, 49},
      {"2^24 + 3: a tie, to even", 0x1p+24f, -3.0f, 16777220, 20971, 33, 16755816, 20944, 49},
      {"just above the tie at 2^24 + 1", 0x1p+24f, -0x1.000002p+0f, 16777218, 20971, 33, 16755816, 20944, 49},
      {"just above the tie, from above", 16777218, 0x1.fffffep-1f, 16777218, 20971, 33, 16755818, 20944, 49},
      {"receive side 2^27 + 8: a tie, to even", 134239136, 0, 134239136, 167798, 58, 0x1p+27f, 167772, 10},
      // 2^100 + 2^77 + 2^30 needs 71 bits: the x87 rounds the sum, quad does not.
      {"a shift 70 binary places below the frequency", 0x1.000002p+100f, -0x1p+30f, 0x1.000002p+100f,
       0x1.47ae18p+90f, -0x1.eb851ep+71f, 0x1.000002p+100f, 0x1.47ae18p+90f, -0x1.eb851ep+71f},
      {"N's quotient rounded onto an integer by 64 bits", 0x1.9a3d94p+69f, 0, 0x1.9a3d94p+69f, 0x1.068dd0p+60f,
       -0x1.47ae14p+41f, 0x1.9a3d94p+69f, 0x1.068dd0p+60f, -0x1.47ae14p+41f},
      {"the same below zero", -0x1.f0c682p+69f, 0, -0x1.f0c682p+69f, -0x1.3defb0p+60f, 0x1.47ae14p+41f,
       -0x1.f0c682p+69f, -0x1.3defb0p+60f, 0x1.47ae14p+41f},
      {"N's quotient rounded onto an integer by 113 bits too", 0x1.c9de12p+118f, 0, 0x1.c9de12p+118f,
       0x1.250902p+109f, -0x1.70a3d8p+90f, 0x1.c9de12p+118f, 0x1.250902p+109f, -0x1.70a3d8p+90f},
      {"the same below zero", -0x1.b2d7eep+118f, 0, -0x1.b2d7eep+118f, -0x1.164cc2p+109f, 0x1.70a3d8p+90f,
       -0x1.b2d7eep+118f, -0x1.164cc2p+109f, 0x1.70a3d8p+90f},
      {"A's quotient rounded onto an integer by 64 bits", 0x1.bafddap+89f, 0, 0x1.bafddap+89f, 0x1.1b83bep+80f,
       0x1.70a3d8p+61f, 0x1.bafddap+89f, 0x1.1b83bep+80f, 0x1.70a3d8p+61f},
      {"the same below zero", -0x1.e948a6p+89f, 0, -0x1.e948a6p+89f, -0x1.392442p+80f, 0x1.70a3d8p+61f,
       -0x1.e948a6p+89f, -0x1.392442p+80f, 0x1.70a3d8p+61f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const auto plan = compute_load_plan(c.frequency, c.shift);
    ASSERT_TRUE(plan.has_value());
    expect_plan(*plan, {c.tx_frequency, c.rx_frequency, {c.tx_n, c.tx_a}, {c.rx_n, c.rx_a}});
  }
}

TEST_F(LoadCoreTest, OnlyTheAllowedPortValuesAreEverWritten) {
  for (float f : {-1e9f, -21400.0f, -1.0f, 0.0f, 12.5f, 433425.0f, 1e9f}) {
    const auto plan = compute_load_plan(f, 1234.5f);
    ASSERT_TRUE(plan && send_load_frame(*plan));
  }
  for (auto v : recorded_port_bytes())
    EXPECT_TRUE(v == 0 || v == 1 || v == 2 || v == 3 || v == 4 || v == 8 || v == 9 || v == 10 ||
                v == 11)
        << int(v);
}

}  // namespace
