// framedecode's outputs beside its report, in one table: the option that
// asks for each, with its file, what it writes as the help says it, where
// it may go, and its writer, which says what goes into it
// (svg_output_begin: the lines as an SVG picture; vcd_output_begin: as a
// VCD file) and what it needs to know. How a file is put in place is
// decided by what the file is (Placement, in output_files.h). The options
// and their help (options.h), the checks made before any output is opened,
// the opening and the putting in place (output_files.h), the playback's
// writers and the end of the run all go through this table, in its order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

struct Playback;
struct OutputSink;

// What an output's writer is told when its file has been opened.
struct OutputStart {
  int fd = -1;
  bool replaced = false;          // a file put in place at the end: it can be written anywhere in
  std::uint64_t known_steps = 0;  // the trace's length, where it had to be known ahead
  std::string source;             // what the lines come from: "port trace chanset1.bin"
};

struct OutputSpec {
  const char* option;  // "--svg", followed by the file
  const char* value;   // the file's name in the help: "FILE"
  std::string (*help)();  // what it writes, as the help's line for the option says it
  // An output that goes anywhere but a replaced file only with the
  // trace's length known ahead (a picture's width, in its head): the start
  // of the line that refuses it; null where it goes anywhere.
  const char* without_length;
  void (*begin)(Playback& play, const OutputStart& start);
  // Ends the output once the trace has played; the sink it wrote through,
  // whose error says whether all of it was written.
  const OutputSink& (*finish)(Playback& play, const std::string& title);
};

// The writers and their help (playback.cpp).
std::string svg_output_help();
std::string vcd_output_help();
void svg_output_begin(Playback& play, const OutputStart& start);
const OutputSink& svg_output_finish(Playback& play, const std::string& title);
void vcd_output_begin(Playback& play, const OutputStart& start);
const OutputSink& vcd_output_finish(Playback& play, const std::string& title);

inline constexpr OutputSpec OUTPUTS[] = {
    {"--svg", "FILE", svg_output_help, "cannot draw into", svg_output_begin, svg_output_finish},
    {"--vcd", "FILE", vcd_output_help, nullptr, vcd_output_begin, vcd_output_finish},
};
inline constexpr std::size_t OUTPUT_COUNT = std::size(OUTPUTS);
