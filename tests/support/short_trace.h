// A short raw trace played whole in memory, the way framedecode plays a
// file: its report (with the text diagram when asked) and its picture.
#pragma once

#include "playback.h"

#include <cstdint>
#include <span>
#include <string>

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
