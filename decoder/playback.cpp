#include "playback.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t PIECE = 1 << 16;

std::string timescale_text(const VcdReader& reader) {
  if (reader.time_unit.empty()) return "1 ns";  // none given: times are written as they came
  std::string text = "1";
  text.append(reader.time_zeros, '0');
  text += ' ';
  text += reader.time_unit;
  return text;
}

// Reads what there is, up to `room`; 0 at the end, -1 on an error. A
// descriptor left non-blocking by whoever started the program (a shared
// pipe, say) has simply nothing yet: that is waited for.
ssize_t read_some(int fd, char* buffer, std::size_t room) {
  for (;;) {
    const ssize_t n = read(fd, buffer, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd readable{fd, POLLIN, 0};
      if (poll(&readable, 1, -1) < 0 && errno != EINTR) return -1;
      continue;
    }
    return n;
  }
}

ReadResult read_error() { return {false, std::strerror(errno)}; }

// The VCD, where one is wanted, begun once: at a raw trace's start (1 us a
// write, every line low at time 0), at a capture's first steps (in its
// timescale), or at the end of a trace that gave neither.
void begin_vcd(Playback& play, const std::string& timescale, bool low_at_zero) {
  if (!play.vcd && play.vcd_fd >= 0) play.vcd = vcd_begin(play.vcd_fd, play.vcd_source, timescale, low_at_zero);
}

constexpr const char* RAW_TIMESCALE = "1 us";

ReadResult play_raw(Playback& play, int fd, std::vector<char>& buffer, std::size_t have) {
  std::uint64_t at = 0;
  for (;;) {
    for (std::size_t i = 0; i < have; ++i) play_step(play, static_cast<std::uint8_t>(buffer[i]), ++at);
    if (play.report.error != 0) return {};
    const ssize_t n = read_some(fd, buffer.data(), buffer.size());
    if (n < 0) return read_error();
    if (n == 0) return {};
    have = static_cast<std::size_t>(n);
  }
}

ReadResult play_capture(Playback& play, int fd, VcdReader& reader, std::vector<char>& buffer, std::size_t have) {
  std::vector<CaptureStep> steps;
  begin_capture(play);
  // The room for the picture's size is kept in a file; a capture's number
  // of steps is not known ahead.
  if (play.svg && !play.svg->patch_header) return {false, "a capture is drawn only into a regular file"};
  for (;;) {
    const bool last = have == 0;
    const bool ok = last ? vcd_end(reader, steps) : vcd_feed(reader, {buffer.data(), have}, steps);
    if (!steps.empty()) {
      play.where.time_unit = reader.time_unit.empty() ? std::string() : reader.time_unit;
      play.where.time_zeros = reader.time_zeros;
      begin_vcd(play, timescale_text(reader), false);
    }
    play_capture_steps(play, steps);
    steps.clear();
    if (!ok) return {false, reader.error};
    if (last || play.report.error != 0) {
      // The capture lasts to its last time, also when no line changed then.
      if (last && play.decoder.steps != 0) play.decoder.last_at = reader.time;
      return {};
    }
    const ssize_t n = read_some(fd, buffer.data(), buffer.size());
    if (n < 0) return read_error();
    have = static_cast<std::size_t>(n);
  }
}

std::size_t next_line(std::string_view text, std::size_t at) {
  const std::size_t line_end = text.find('\n', at);
  return line_end == std::string_view::npos ? text.size() : line_end + 1;
}

// The part of a report's text that there is still room for. Each trouble
// or latch is shown whole (a latch's lines below it are indented) or not
// at all; once one does not fit, it and every one after it are counted
// and left out.
std::string_view within_room(Playback& play, std::string_view text) {
  if (play.report_room == UNLIMITED_REPORT) return text;
  std::size_t shown = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t item_end = next_line(text, at);
    std::uint64_t lines = 1;
    for (; item_end < text.size() && text[item_end] == ' '; ++lines) item_end = next_line(text, item_end);
    if (lines <= play.report_room) {
      play.report_room -= lines;
      shown = item_end;
    } else {
      play.report_room = 0;
      if (text.substr(at, 8) == "trouble:") ++play.held_back.troubles;
      if (text.substr(at, 6) == "latch ") ++play.held_back.latches;
    }
    at = item_end;
  }
  return text.substr(0, shown);
}

// A report's lines go below the diagram's block that drew their writes,
// or straight into the report where no diagram is drawn.
void show_report_text(Playback& play, const std::string& text) {
  const std::string_view shown = within_room(play, text);
  if (shown.empty()) return;
  if (play.diagram) text_diagram_report(*play.diagram, std::string(shown));
  else sink_put(play.report, shown);
}

// Before anything of a raw trace is shown: when its first bytes are mostly
// of D4..D7, which no loader raises, the verdict comes first.
void judge_first_bytes(Playback& play, const std::vector<char>& buffer, std::size_t have) {
  const std::size_t sample = have < NO_TRACE_SAMPLE ? have : NO_TRACE_SAMPLE;
  std::uint64_t upper = 0;
  for (std::size_t i = 0; i < sample; ++i) upper += (static_cast<std::uint8_t>(buffer[i]) & ~LINES_WIRED) != 0 ? 1 : 0;
  const std::string verdict = not_a_trace_note(play.where, sample, upper, true);
  if (verdict.empty()) return;
  sink_put(play.report, verdict);
  if (!play.show_all) play.report_room = NO_TRACE_SCREENFUL;
}

// A trouble that is no step's: counted and reported where it shows.
void play_trouble(Playback& play, const Trouble& trouble) {
  ++play.troubles;
  show_report_text(play, describe_trouble(play.where, trouble) + "\n");
}

}  // namespace

void begin_capture(Playback& play) {
  play.decoder = start_capture();
  play.where.capture = true;
}

void play_step(Playback& play, std::uint8_t value, std::uint64_t at) {
  const StepEvents events = decode_step(play.decoder, value, at);
  const auto lines = static_cast<std::uint8_t>(value & LINES_WIRED);
  if (play.diagram) text_diagram_step(*play.diagram, lines, events, play.where.capture, play.report);
  if (play.svg) svg_step(*play.svg, lines, events);
  if (play.vcd) vcd_step(*play.vcd, at, lines);
  if (events.trouble_count == 0 && !events.latched) return;
  std::string text;
  for (int t = 0; t < events.trouble_count; ++t) text += describe_trouble(play.where, events.troubles[t]) + "\n";
  play.troubles += static_cast<std::uint64_t>(events.trouble_count);
  if (events.latched) text += latch_block(play.where, events.latch, play.decoder.latches);
  show_report_text(play, text);
}

void play_capture_steps(Playback& play, const std::vector<CaptureStep>& steps) {
  for (const CaptureStep& s : steps) {
    if (s.garbled) play_trouble(play, {TroubleKind::garbled_change, s.at, s.byte});
    else play_step(play, s.lines, s.at);
  }
}

void play_end(Playback& play) {
  if (play.diagram) text_diagram_finish(*play.diagram, play.where.capture, play.report);
  for (const Trouble& t : finish_trace(play.decoder)) {
    sink_put(play.report, within_room(play, describe_trouble(play.where, t) + "\n"));
    ++play.troubles;
  }
  sink_put(play.report, held_back_note(play.held_back));
  sink_put(play.report, not_a_trace_note(play.where, play.decoder.steps, play.decoder.upper_line_bytes));
  sink_put(play.report, report_summary(play.where, play.decoder.steps, play.decoder.latches, play.troubles));
}

ReadResult play_input(Playback& play, int fd, VcdReader& reader) {
  std::vector<char> buffer(PIECE);
  // Enough of the start to tell a capture from raw bytes.
  std::size_t have = 0;
  while (have < 64) {
    const ssize_t n = read_some(fd, buffer.data() + have, buffer.size() - have);
    if (n < 0) return read_error();
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  const std::size_t header = vcd_header_start({buffer.data(), have});
  if (header != std::string_view::npos) {
    for (std::size_t i = 0; i < header; ++i) reader.line_number += buffer[i] == '\n' ? 1 : 0;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<long>(header));
    buffer.resize(PIECE);
    return play_capture(play, fd, reader, buffer, have - header);
  }
  begin_vcd(play, RAW_TIMESCALE, true);
  if (have == 0) return {};
  judge_first_bytes(play, buffer, have);
  return play_raw(play, fd, buffer, have);
}

std::string svg_output_help() { return "also draw them as an SVG picture into FILE"; }

void svg_output_begin(Playback& play, const OutputStart& start) {
  play.svg = svg_begin(start.fd, start.replaced, start.known_steps);
}

const OutputSink& svg_output_finish(Playback& play, const std::string& title) {
  svg_finish(*play.svg, title, play.where.capture);
  return play.svg->out;
}

std::string vcd_output_help() {
  return "also write the four lines as a VCD file, " + line_span() + ", " + RAW_TIMESCALE + " a write";
}

void vcd_output_begin(Playback& play, const OutputStart& start) {
  play.vcd_fd = start.fd;
  play.vcd_source = start.source;
}

const OutputSink& vcd_output_finish(Playback& play, const std::string&) {
  begin_vcd(play, RAW_TIMESCALE, true);
  const std::uint64_t end = play.where.capture ? play.decoder.last_at : play.decoder.steps + 1;
  vcd_finish(*play.vcd, end);
  return play.vcd->out;
}
