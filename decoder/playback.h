// A trace played through the decoder into whatever was asked for: the text
// report (with the text diagram when wanted), an SVG picture, a VCD file.
// Everything is made as the trace is read; nothing keeps the trace.
#pragma once

#include "output_sink.h"
#include "outputs.h"
#include "report.h"
#include "timing_diagram.h"
#include "trace_decode.h"
#include "vcd_read.h"
#include "vcd_write.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

inline constexpr std::uint64_t UNLIMITED_REPORT = ~std::uint64_t{0};
// Troubles and latches to show of a file that is no port trace: a screenful
// with the verdict, the count of the rest, the whole-file note and the summary.
inline constexpr std::uint64_t NO_TRACE_SCREENFUL = 20;
// The first bytes, at most, that the verdict at the start is drawn from.
inline constexpr std::size_t NO_TRACE_SAMPLE = 64;

struct Playback {
  Where where;
  DecoderState decoder;
  OutputSink report;
  std::optional<TextDiagram> diagram;
  // The outputs' writers (outputs.h), each begun when its file is opened.
  std::optional<SvgDrawing> svg;
  int vcd_fd = -1;  // where the VCD goes; it is begun once the trace shows its kind (begin_vcd)
  std::string vcd_source;
  std::optional<VcdWriter> vcd;
  std::uint64_t troubles = 0;
  // A file whose first bytes say it is no port trace gets that verdict
  // first and then only a screenful of troubles and latches, which say
  // nothing of a loader there, and a count of the rest; show_all shows them all.
  bool show_all = false;
  std::uint64_t report_room = UNLIMITED_REPORT;  // lines of troubles and latches still to show
  HeldBack held_back;
};

// What plays next is a capture: the decoder starts as one, and everything
// shown counts its steps and times (play.where), not writes.
void begin_capture(Playback& play);
void play_step(Playback& play, std::uint8_t value, std::uint64_t at);
// What the VCD reader gave for a piece: its steps, and its unreadable changes as troubles.
void play_capture_steps(Playback& play, const std::vector<CaptureStep>& steps);
// The troubles of the whole trace, the rest of the diagram and the summary.
void play_end(Playback& play);

struct ReadResult {
  bool ok = true;
  std::string error;  // why the input could not be read to its end
};

// Reads a trace from fd to its end: a VCD capture when its text begins like
// one (reader holds the names of the lines), else raw port bytes. Stops
// early once the report cannot be written.
ReadResult play_input(Playback& play, int fd, VcdReader& reader);
