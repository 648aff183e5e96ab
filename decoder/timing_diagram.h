// The four lines of a trace against the step (write) number, as text for a
// terminal and as an SVG picture, with what the synthesizers took in at
// each clock and which field of the word each bit ends up in. Both are
// drawn as the trace plays, in memory that does not grow with it.
#pragma once

#include "output_sink.h"
#include "trace_decode.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

enum class Field { none, lead_in, n, a, latch };

// A clock rise's place in the word a latch takes: N 9..0, A 6..0, lead-in 1..0.
struct FieldMark {
  std::uint64_t column;  // 0-based step number of the rise
  Field field;
  int bit;
};

// Fields are counted back from each latch over its last 19 clocks; clocks
// that no latch takes, or that are pushed out before it, belong to no field.
// Only the last 19 rises can still be taken, so that is all that is kept.
struct PendingRises {
  std::uint64_t columns[WORD_BITS] = {};  // oldest first
  int count = 0;
};

// A rise at `column`; true when it pushes the oldest one out of every word.
bool note_rise(PendingRises& rises, std::uint64_t column, std::uint64_t& pushed_out);
// A latch: the fields of the pending rises, last rise first; none stay pending.
int take_fields(PendingRises& rises, FieldMark marks[WORD_BITS]);

// ---- As text: blocks of 64 steps, each a ruler, the four lines, the bits
// shifted in and their fields, then the report's lines about those steps.
inline constexpr unsigned TEXT_BLOCK = 64;
// A block waits for the latch that decides its fields for at most this many
// blocks; then its undecided clocks are marked '?'.
inline constexpr std::size_t TEXT_BLOCKS_HELD = 64;

struct TextBlock {
  std::uint64_t first = 0;  // 0-based step number of its first column
  unsigned count = 0;
  unsigned undecided = 0;  // clock rises whose field no latch has decided yet
  std::uint8_t lines[TEXT_BLOCK] = {};
  char tx[TEXT_BLOCK] = {};
  char rx[TEXT_BLOCK] = {};
  char field[TEXT_BLOCK] = {};
  std::string report;  // the report's lines about these steps
};

struct TextDiagram {
  bool capture = false;  // the ruler counts steps of a capture, not writes
  std::deque<TextBlock> blocks;  // drawn in order once decided
  PendingRises rises;
  std::uint64_t columns = 0;
  bool shown_undecided = false;
};

void text_diagram_step(TextDiagram& diagram, std::uint8_t lines, const StepEvents& events, OutputSink& out);
// Report lines about the last step: printed after the block that draws it.
void text_diagram_report(TextDiagram& diagram, std::string_view text);
void text_diagram_finish(TextDiagram& diagram, OutputSink& out);

// ---- As SVG: written element by element; the picture's width, known only
// at the end, is put into the root element's start tag then (see svg_finish).
struct SvgChunk {
  std::uint64_t first = 0;
  unsigned count = 0;
  std::uint8_t lines[TEXT_BLOCK] = {};
  bool rise[TEXT_BLOCK] = {};
};

struct SvgDrawing {
  OutputSink out;
  bool capture = false;
  bool patch_header = false;        // the file is seekable: the start tag is rewritten at the end
  std::uint64_t known_columns = 0;  // otherwise the count of steps, known ahead
  std::uint64_t header_at = 0;      // where the room for the start tag begins
  std::size_t header_room = 0;
  SvgChunk chunk;
  std::uint8_t last_lines = 0;  // before the chunk: where its lines start
  PendingRises rises;
  std::uint64_t columns = 0;
  std::uint64_t latches = 0;
  bool have_first = false;
  Latch first{};
};

// fd: the picture's file, seekable or with `known_columns` steps to come.
SvgDrawing svg_begin(int fd, bool seekable, std::uint64_t known_columns, bool capture);
void svg_step(SvgDrawing& svg, std::uint8_t lines, const StepEvents& events);
// The title and the summary, then the start tag with the real size; false
// when the file could not be written (errno in svg.out.error).
bool svg_finish(SvgDrawing& svg, std::string_view title);
