// The fixed-channel loader's main sequence.
#pragma once

#include "channel_table.h"

// Prints the preset's confirmation line, then loads its channel with no shift.
void run_chanset(const ChannelPreset& preset);
