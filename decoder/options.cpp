/*
 * Holds the one table of options that the parser searches and the help is printed from, so both
 * follow its order. Rows for output files take their words from OUTPUTS at compile time, and a
 * static check stops the build unless each output has exactly one. framedecode_usage walks the
 * table twice, first for the bracketed usage line and then for an entry per option. It calls each
 * row's help function unchecked, so no row may leave that null.
 */
#include "options.h"

#include "channel_plan.h"
#include "playback.h"
#include "report.h"
#include "vcd_read.h"

namespace {

// k goes into the row as well, since the parser stores the path it is given under that index.
constexpr OptionSpec output_option(std::size_t k) {
  return {.kind = OptionKind::output,
          .name = OUTPUTS[k].option,
          .value = OUTPUTS[k].value,
          .help = OUTPUTS[k].help,
          .output = k};
}

// The help texts are lambdas without captures, which convert to the plain function pointer in
// OptionSpec; they run only when the help is built.
constexpr OptionSpec OPTIONS[] = {
    {.kind = OptionKind::diagram,
     .name = "--diagram",
     .short_name = "-d",
     .help = [] { return std::string("also draw the lines against the write number as text"); }},
    output_option(0),
    {.kind = OptionKind::title,
     .name = "--title",
     .value = "TEXT",
     .help = [] { return std::string("the title of the SVG picture (default: the trace's name)"); }},
    output_option(1),
    {.kind = OptionKind::lines,
     .name = "--lines",
     .value = "MAP",
     .help =
         [] {
           return "a capture's signal for each line, e.g. D0=TXD,D1=CLK,D2=LE,D3=RXD\n(default: the signals named " +
                  listed_line_names(", ", " and ") + ")";
         }},
    {.kind = OptionKind::all,
     .name = "--all",
     .help =
         [] {
           return "every trouble and latch of a file that is no port trace (a\ntext file, say); without it, after "
                  "the verdict, the first\n" +
                  std::to_string(NO_TRACE_SCREENFUL) + " lines of them and a count of the rest";
         }},
    {.kind = OptionKind::help,
     .name = "--help",
     .short_name = "-h",
     .help = [] { return std::string("show this and exit"); }},
    {.kind = OptionKind::version, .name = "--version", .help = [] { return std::string("show the version and exit"); }},
};

// Every output of OUTPUTS is asked for by one row, the row that names it.
constexpr bool every_output_once() {
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k) {
    // Two rows made by output_option(0) would count 2 for k = 0 and fail; an output that no row
    // names counts 0 and fails too.
    int rows = 0;
    for (const OptionSpec& option : OPTIONS)
      if (option.kind == OptionKind::output && option.output == k) ++rows;
    if (rows != 1) return false;
  }
  return true;
}
static_assert(every_output_once(), "each output of OUTPUTS needs one row in the options");

// Where an option's help begins: after "  -d, --diagram" and room to spare.
constexpr std::size_t HELP_COLUMN = 17;

// "  -d, --diagram  also draw ...", its further lines under its first.
std::string help_entry(const std::string& names, const std::string& help) {
  std::string entry = "  " + names;
  // "  -d, --diagram" is 15 characters and gets 2 spaces. Names that reach column 17 get a single
  // space, as the unsigned difference would otherwise wrap for longer ones.
  entry.append(entry.size() < HELP_COLUMN ? HELP_COLUMN - entry.size() : 1, ' ');
  for (const char c : help) {
    entry += c;
    // A help text must not end in a newline, or a line of 17 blanks follows it.
    if (c == '\n') entry.append(HELP_COLUMN, ' ');
  }
  return entry + "\n";
}

std::string with_value(const OptionSpec& option) {
  return option.value != nullptr ? std::string(option.name) + " " + option.value : std::string(option.name);
}

// These two are left out of the usage line only; both still get an entry in the list below it.
bool shown_in_usage(const OptionSpec& option) {
  return option.kind != OptionKind::help && option.kind != OptionKind::version;
}

}  // namespace

std::span<const OptionSpec> framedecode_options() { return OPTIONS; }

std::string framedecode_usage(const std::string& twins) {
  std::string text = "usage: framedecode";
  for (const OptionSpec& option : OPTIONS)
    if (shown_in_usage(option)) text += " [" + with_value(option) + "]";
  text += " [TRACE]\n"
          "Plays a port byte trace (the raw bytes a simulated loader writes on fd 3,\n"
          "e.g. " + twins + "/chanset1 3>trace.bin) or a logic analyzer's VCD\n"
          "capture of the port's pins into the transmit and receive synthesizers and\n"
          "prints, for each latch, the N and A words each one takes and the frequency\n"
          "they select; the receive one also with the " + format_khz(RX_SYNTH_BELOW_CHANNEL_KHZ) +
          " kHz offset added back, as\n"
          "the channel. It reports what would trouble real hardware: bytes the loader\n"
          "never writes, data that changes while the clock is high, latches after other\n"
          "than " + std::to_string(WORD_BITS) + " clocks, a trace without a latch or not ending with the lines low.\n";
  text += help_entry("TRACE", "the trace or capture; standard input when absent or -");
  for (const OptionSpec& option : OPTIONS) {
    const std::string names = with_value(option);
    text += help_entry(option.short_name != nullptr ? std::string(option.short_name) + ", " + names : names,
                       option.help());
  }
  // The statuses are written out here, so a change to EXIT_TROUBLE or EXIT_USAGE in main.cpp has
  // to be made here too.
  return text +
         "A FILE that exists is replaced only once the run has made it whole.\n"
         "Exit status: 0 no trouble, 1 trouble found, 2 bad arguments, unreadable\n"
         "input or output that could not be written.\n";
}
