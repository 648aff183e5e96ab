// The channel plan as the synthesizers see it, written here once for
// framedecode and apart from the load core's own figures: the decoder
// checks the core's arithmetic, so it never takes the core's constants.
#pragma once

inline constexpr int WORD_BITS = 19;  // 2 lead-in, 10 N, 7 A
// What a word selects: (64 N + A) steps of 12.5 kHz. The receive
// synthesizer runs 21400 kHz below the channel it serves, so its channel
// lies that far above what it selects.
inline constexpr double SYNTH_STEP_KHZ = 12.5;
inline constexpr double SYNTH_STEPS_PER_N = 64;
inline constexpr double RX_SYNTH_BELOW_CHANNEL_KHZ = 21400;
