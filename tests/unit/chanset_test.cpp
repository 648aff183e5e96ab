// The fixed-channel sequence against the recording port: what a channel
// that cannot be loaded leaves behind.
#include "chanset.h"
#include "support/port_recorder.h"

#include <gtest/gtest.h>

namespace {

struct Unloadable {
  ChannelPreset preset;
  const char* line;  // what standard error must say
};

// A table the build did not check: its run must end with status 1 and say
// why, never with the 0 of a load.
const Unloadable unloadable[] = {
    {{"chanset9", 2e12f, "o.k. for ", " Mhz"},
     "^chanset9: Overflow: a counter value does not fit 32 bits; the load stopped after its lead-in\n$"},
    {{"chanset9", 3e38f * 10.0f, "o.k. for ", " Mhz"},
     "^chanset9: Overflow: the frequency is beyond single precision; nothing was loaded\n$"},
};

TEST(ChansetSequence, AChannelThatCannotLoadEndsWithStatusOne) {
  start_recording();
  for (const auto& u : unloadable) {
    SCOPED_TRACE(u.line);
    EXPECT_EXIT(run_chanset(u.preset), testing::ExitedWithCode(1), u.line);
  }
}

TEST(ChansetSequence, AShippedChannelSendsItsWholeFrame) {
  start_recording();
  run_chanset(CHANNEL_TABLE[0]);
  EXPECT_EQ(recorded_port_bytes().size(), 40u);
  EXPECT_EQ(recorded_port_bytes().back(), 0);
}

}  // namespace
