// framedecode: plays a port byte trace, as the simulated port writes it on
// file descriptor 3, or a logic analyzer's VCD capture of the port's pins,
// into the two synthesizers and shows what they load.
#include "closed_standard_streams.h"
#include "options.h"
#include "output_files.h"
#include "playback.h"
#include "xml_text.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr int EXIT_TROUBLE = 1;
constexpr int EXIT_USAGE = 2;

// The twins' folder, to name in the help: beside the build's bin/ in a
// build tree (sim/), else where the installation puts them, from the
// prefix this program runs from.
std::string twin_folder() {
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "/usr/" TWIN_INSTALL_DIR;
  std::string bin(exe, static_cast<std::size_t>(n));
  bin.erase(bin.rfind('/'));
  const std::string parent = bin.substr(0, bin.rfind('/'));
  if (access((parent + "/sim/synthset").c_str(), X_OK) == 0) return parent + "/sim";
  if (TWIN_INSTALL_DIR[0] == '/') return TWIN_INSTALL_DIR;
  return parent + "/" TWIN_INSTALL_DIR;
}

const char* const TRY_HELP = "\nTry 'framedecode --help' for more information.";

struct Options {
  bool diagram = false;
  OutputPaths outputs;  // the file of each output asked for
  std::string title;
  std::array<std::string, PORT_LINE_COUNT> lines = port_line_names();
  bool have_trace = false;
  std::string trace_path = "-";
  bool all = false;
};

// Every message is one line on standard error; the names and words in it
// come from outside and are shown with their control bytes escaped.
[[noreturn]] void fail(const std::string& message, const char* tail = "") {
  discard_outputs();
  OutputSink err = sink_to_fd(STDERR_FILENO);
  sink_put(err, "framedecode: " + shown_text(message) + tail + "\n");
  sink_flush(err);
  std::_Exit(EXIT_USAGE);
}

[[noreturn]] void fail_stdout(int error) { fail(std::string("cannot write to standard output: ") + std::strerror(error)); }

[[noreturn]] void show_and_exit(const std::string& text) {
  OutputSink out = sink_to_fd(STDOUT_FILENO);
  sink_put(out, text);
  if (!sink_flush(out)) fail_stdout(out.error);
  std::_Exit(0);
}

// The line an item of --lines names ("D1=CLK"), and where its signal's
// name begins; PORT_LINE_COUNT when it names none.
std::size_t named_line(std::string_view item, std::size_t& name_at) {
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    const std::string_view line = PORT_LINES[k].name;
    if (item.size() > line.size() + 1 && item.substr(0, line.size()) == line && item[line.size()] == '=') {
      name_at = line.size() + 1;
      return k;
    }
  }
  return PORT_LINE_COUNT;
}

// D0=NAME,D1=NAME: a name for any of the lines, the others keep theirs.
void parse_lines(std::string_view map, std::array<std::string, PORT_LINE_COUNT>& lines) {
  while (!map.empty()) {
    const std::size_t comma = map.find(',');
    const std::string_view item = map.substr(0, comma);
    map = comma == std::string_view::npos ? std::string_view() : map.substr(comma + 1);
    std::size_t name_at = 0;
    const std::size_t k = named_line(item, name_at);
    if (k == PORT_LINE_COUNT)
      fail("--lines takes " + listed_line_names(",", ",", "=NAME") + ", not \"" + std::string(item) + "\"");
    lines[k] = std::string(item.substr(name_at));
  }
}

// The row of the table that arg asks for, null where none does: an option
// by its name, or its short name, alone; one followed by a value also as
// "--name=VALUE".
const OptionSpec* option_asked(std::string_view arg) {
  for (const OptionSpec& option : framedecode_options()) {
    const std::string_view name = option.name;
    if (arg == name || (option.short_name != nullptr && arg == option.short_name)) return &option;
    if (option.value != nullptr && arg.size() > name.size() && arg.substr(0, name.size()) == name &&
        arg[name.size()] == '=')
      return &option;
  }
  return nullptr;
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::string {
      if (arg.size() > name.size()) return std::string(arg.substr(name.size() + 1));
      if (i + 1 >= argc) fail(std::string(name) + " needs a value", TRY_HELP);
      return argv[++i];
    };
    auto file = [&](std::string_view name) {
      std::string path = value(name);
      if (path.empty()) fail(std::string(name) + " needs a file name, not an empty one");
      // The report has standard output: "-" is not taken for a file of that name either.
      if (path == "-")
        fail(std::string(name) + " - : standard output carries the report; name a file (./- for a file named -)");
      return path;
    };
    const OptionSpec* option = options_end ? nullptr : option_asked(arg);
    if (option != nullptr) {
      switch (option->kind) {
        case OptionKind::help: show_and_exit(framedecode_usage(twin_folder()));
        case OptionKind::version: show_and_exit("framedecode (synthloader) " SYNTH_VERSION "\n");
        case OptionKind::diagram: options.diagram = true; break;
        case OptionKind::output: options.outputs[option->output] = file(option->name); break;
        case OptionKind::title: options.title = value(option->name); break;
        case OptionKind::lines: parse_lines(value(option->name), options.lines); break;
        case OptionKind::all: options.all = true; break;
      }
    } else if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      fail("unknown option " + std::string(arg), TRY_HELP);
    } else if (options.have_trace) {
      fail("one trace at a time", TRY_HELP);
    } else {
      if (arg.empty()) fail("the trace's file name is empty");
      options.trace_path = arg;
      options.have_trace = true;
    }
  }
  return options;
}

// Standard input and error are kept open on /dev/null when they come
// closed, so no file this program opens takes their place; a closed
// standard output is an error: the report cannot be written.
void check_standard_descriptors() {
  const ClosedStandardStreams streams = fill_closed_standard_streams(O_RDWR);
  if (streams.unfilled >= 0) std::_Exit(EXIT_USAGE);
  if (streams.closed[STDOUT_FILENO]) fail_stdout(EBADF);
}

// Opens each output asked for and begins its writer, in the table's order.
void open_outputs(const Options& options, int input, const std::string& source, OutputFiles& files, Playback& play) {
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k) {
    if (options.outputs[k].empty()) continue;
    OutputStart start;
    start.source = source;
    const std::string why = open_planned_output(k, options.outputs[k], input, files[k], start);
    if (!why.empty()) fail(why);
    OUTPUTS[k].begin(play, start);
  }
}

// An output whose writes failed cannot be written; checked for every one
// before any is put in place.
void check_written(const std::string& path, const OutputSink& sink) {
  if (sink.error != 0) fail("cannot write " + path + ": " + std::strerror(sink.error));
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader gone is a write that fails, reported
  std::signal(SIGXFSZ, SIG_IGN);  // a file-size limit too: the write fails with EFBIG
  check_standard_descriptors();
  const Options options = parse_options(argc, argv);
  const bool from_stdin = options.trace_path == "-";
  if (from_stdin && !options.have_trace && isatty(STDIN_FILENO) == 1)
    fail("no trace named, and standard input is the terminal: name a trace file, or send one through a pipe",
         TRY_HELP);
  const std::string input_name = from_stdin ? std::string("standard input") : options.trace_path;
  const int input = from_stdin ? STDIN_FILENO : open(options.trace_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) fail("cannot open " + options.trace_path + ": " + std::strerror(errno));

  OutputFiles files;
  if (const std::string why = plan_outputs(options.outputs, input, files); !why.empty()) fail(why);
  discard_outputs_on_signals();

  Playback play;
  play.decoder = start_raw_trace();
  play.report = sink_to_fd(STDOUT_FILENO);
  play.show_all = options.all;
  if (options.diagram) play.diagram.emplace();
  open_outputs(options, input, from_stdin ? "port trace from standard input" : "port trace " + options.trace_path,
               files, play);
  VcdReader reader;
  reader.wanted = options.lines;

  const ReadResult read = play_input(play, input, reader);
  if (!read.ok) fail(input_name + ": " + read.error);
  if (play.report.error == 0) play_end(play);
  if (!sink_flush(play.report)) fail_stdout(play.report.error);

  const std::string title = !options.title.empty() ? options.title
                            : from_stdin ? (play.where.capture ? "capture from standard input" : "port trace from standard input")
                                         : (play.where.capture ? "capture " : "port trace ") + options.trace_path;
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
    if (!options.outputs[k].empty()) check_written(options.outputs[k], OUTPUTS[k].finish(play, title));
  // All whole: only now does any take its target's place.
  if (const std::string why = put_outputs_in_place(options.outputs, files); !why.empty()) fail(why);
  return play.troubles == 0 ? 0 : EXIT_TROUBLE;
}
