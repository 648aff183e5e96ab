// A short raw trace played whole in memory, the way framedecode plays a
// file: what the decoder finds in it, its report (with the text diagram
// when asked) and its picture.
#pragma once

#include "playback.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline std::string format_report(std::span<const std::uint8_t> bytes, bool diagram = false) {
  Playback play;
  play.decoder = start_raw_trace();
  play.report = sink_to_text();
  if (diagram) play.diagram.emplace();
  for (std::size_t i = 0; i < bytes.size(); ++i) play_step(play, bytes[i], i + 1);
  play_end(play);
  return play.report.held;
}

inline std::string draw_svg_diagram(std::span<const std::uint8_t> bytes, const std::string& title) {
  Playback play;
  play.decoder = start_raw_trace();
  play.report = sink_to_text();
  play.svg = svg_begin(-1, false, bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) play_step(play, bytes[i], i + 1);
  svg_finish(*play.svg, title, false);
  return play.svg->out.held;
}

// The latches and troubles of the whole trace, in the order they show.
struct TraceDecode {
  std::uint64_t writes = 0;
  std::vector<Latch> latches;
  std::vector<Trouble> troubles;
};

inline TraceDecode decode_trace(std::span<const std::uint8_t> bytes) {
  TraceDecode result;
  DecoderState state = start_raw_trace();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const StepEvents events = decode_step(state, bytes[i], i + 1);
    for (int t = 0; t < events.trouble_count; ++t) result.troubles.push_back(events.troubles[t]);
    if (events.latched) result.latches.push_back(events.latch);
  }
  for (const Trouble& t : finish_trace(state)) result.troubles.push_back(t);
  result.writes = state.steps;
  return result;
}
