// The preset channels. Each row becomes one program, chanset<N>, built with
// that row fixed into it; a further channel is a further row.
#pragma once

#include <string_view>

struct ChannelPreset {
  std::string_view program_name;
  float frequency_khz;
  std::string_view prefix;  // ends with a blank
  std::string_view suffix;  // begins with a blank
};

// One row a line, in this form, between the line that opens the table and the
// line "};" that closes it: the build reads the rows with channel_table.cmake,
// which refuses any other form, and makes one program per row.
inline constexpr ChannelPreset CHANNEL_TABLE[] = {
    {"chanset1", 433425.0f, "Impostata frequenza ", " Mhz..."},
    {"chanset2", 436000.0f, "Impostata frequenza ", " Mhz..."},
    {"chanset3", 435175.0f, "Impostata frequenza ", " Mhz..."},
    {"chanset4", 433625.0f, "Impostata frequenza ", " Mhz..."},
    {"chanset5", 433475.0f, "o.k. for ", " Mhz"},
    {"chanset6", 436037.5f, "o.k. for ", " Mhz"},
    {"chanset7", 433975.0f, "o.k. for test ", " Mhz"},
    {"chanset8", 432525.0f, "o.k. for ", " Mhz"},
};
