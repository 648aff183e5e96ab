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

// How each field is shown: its mark in the text diagram, its fill and
// label in the picture (the label gets the bit number when numbered).
struct FieldLook {
  const char* fill;
  const char* label;
  Field field;
  char mark;
  bool numbered;
};
const FieldLook& field_look(Field field);
// A line's name at the left of both diagrams: "D0 TX data".
std::string line_look(const PortLine& line);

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
  std::deque<TextBlock> blocks;  // drawn in order once decided
  std::uint64_t columns = 0;
  bool shown_undecided = false;
};

// capture: the ruler counts the steps of a capture, not writes.
void text_diagram_step(TextDiagram& diagram, std::uint8_t lines, const StepEvents& events, bool capture, OutputSink& out);
// Report lines about the last step: printed after the block that draws it.
void text_diagram_report(TextDiagram& diagram, std::string_view text);
void text_diagram_finish(TextDiagram& diagram, bool capture, OutputSink& out);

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
  bool patch_header = false;        // the file is seekable: the start tag is rewritten at the end
  std::uint64_t known_columns = 0;  // otherwise the count of steps, known ahead
  std::uint64_t header_at = 0;      // where the room for the start tag begins
  std::size_t header_room = 0;
  SvgChunk chunk;
  std::uint8_t last_lines = 0;  // before the chunk: where its lines start
  std::uint64_t columns = 0;
  std::uint64_t latches = 0;
  bool have_first = false;
  Latch first{};
};

// fd: the picture's file, seekable or with `known_columns` steps to come.
SvgDrawing svg_begin(int fd, bool seekable, std::uint64_t known_columns);
void svg_step(SvgDrawing& svg, std::uint8_t lines, const StepEvents& events);
// The title and the summary, then the start tag with the real size; false
// when the file could not be written (errno in svg.out.error).
bool svg_finish(SvgDrawing& svg, std::string_view title, bool capture);
