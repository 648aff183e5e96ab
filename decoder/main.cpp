// framedecode: plays a port byte trace, as the simulated port writes it on
// file descriptor 3, or a logic analyzer's VCD capture of the port's pins,
// into the two synthesizers and shows what they load.
#include "closed_standard_streams.h"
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
#include <sys/stat.h>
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

// The wiring's line names, "D0, D1, D2 and D3", "D0..D3" or
// "D0=NAME,D1=NAME,...".
std::string line_names(const char* between, const char* last_between, const char* after = "") {
  std::string text;
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    if (k != 0) text += k + 1 == PORT_LINE_COUNT ? last_between : between;
    text += PORT_LINES[k].name;
    text += after;
  }
  return text;
}

std::string line_span() {
  return std::string(PORT_LINES[0].name) + ".." + PORT_LINES[PORT_LINE_COUNT - 1].name;
}

std::string usage() {
  return "usage: framedecode [--diagram] [--svg FILE] [--title TEXT] [--vcd FILE] [--lines MAP] [--all] [TRACE]\n"
         "Plays a port byte trace (the raw bytes a simulated loader writes on fd 3,\n"
         "e.g. " + twin_folder() + "/chanset1 3>trace.bin) or a logic analyzer's VCD\n"
         "capture of the port's pins into the transmit and receive synthesizers and\n"
         "prints, for each latch, the N and A words each one takes and the frequency\n"
         "they select; the receive one also with the " + format_khz(RX_SYNTH_BELOW_CHANNEL_KHZ) +
         " kHz offset added back, as\n"
         "the channel. It reports what would trouble real hardware: bytes the loader\n"
         "never writes, data that changes while the clock is high, latches after other\n"
         "than " + std::to_string(WORD_BITS) + " clocks, a trace without a latch or not ending with the lines low.\n"
         "  TRACE          the trace or capture; standard input when absent or -\n"
         "  -d, --diagram  also draw the lines against the write number as text\n"
         "  --svg FILE     also draw them as an SVG picture into FILE\n"
         "  --title TEXT   the title of the SVG picture (default: the trace's name)\n"
         "  --vcd FILE     also write the four lines as a VCD file, " + line_span() + ", 1 us a write\n"
         "  --lines MAP    a capture's signal for each line, e.g. D0=TXD,D1=CLK,D2=LE,D3=RXD\n"
         "                 (default: the signals named " + line_names(", ", " and ") + ")\n"
         "  --all          every trouble and latch of a file that is no port trace (a\n"
         "                 text file, say); without it, after the verdict, the first\n"
         "                 20 lines of them and a count of the rest\n"
         "  -h, --help     show this and exit\n"
         "  --version      show the version and exit\n"
         "A FILE that exists is replaced only once the run has made it whole.\n"
         "Exit status: 0 no trouble, 1 trouble found, 2 bad arguments, unreadable\n"
         "input or output that could not be written.\n";
}

const char* const TRY_HELP = "\nTry 'framedecode --help' for more information.";

// An output of the table (outputs.h), and the file it goes to.
struct WantedOutput {
  bool wanted = false;
  std::string path;
};

struct Options {
  bool diagram = false;
  WantedOutput outputs[OUTPUT_COUNT];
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
      fail("--lines takes " + line_names(",", ",", "=NAME") + ", not \"" + std::string(item) + "\"");
    lines[k] = std::string(item.substr(name_at));
  }
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto is = [&](std::string_view name) {
      return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
    };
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
    std::size_t output = OUTPUT_COUNT;
    for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
      if (is(OUTPUTS[k].option)) output = k;
    if (!options_end && (arg == "-h" || arg == "--help")) {
      show_and_exit(usage());
    } else if (!options_end && arg == "--version") {
      show_and_exit("framedecode (synthloader) " SYNTH_VERSION "\n");
    } else if (!options_end && (arg == "-d" || arg == "--diagram")) {
      options.diagram = true;
    } else if (!options_end && output < OUTPUT_COUNT) {
      options.outputs[output] = {true, file(OUTPUTS[output].option)};
    } else if (!options_end && is("--title")) {
      options.title = value("--title");
    } else if (!options_end && is("--lines")) {
      parse_lines(value("--lines"), options.lines);
    } else if (!options_end && arg == "--all") {
      options.all = true;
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

bool is_regular(int fd, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// The outputs are looked at before any is opened: none may be the trace,
// the report's standard output or the other one, which it would spoil.
// "--svg FILE".
std::string named_output(const Options& options, std::size_t k) {
  return std::string(OUTPUTS[k].option) + " " + options.outputs[k].path;
}

void plan_outputs(const Options& options, int input, OutputFile (&files)[OUTPUT_COUNT]) {
  const FileIdentity trace = identity_of_descriptor(input);
  const FileIdentity report = identity_of_descriptor(STDOUT_FILENO);
  if (same_file(trace, report)) fail("standard output is the trace being read");
  std::string why;
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k) {
    if (!options.outputs[k].wanted) continue;
    const std::string named = named_output(options, k);
    if (!plan_output(options.outputs[k].path, files[k], why)) {
      std::string message = "cannot write " + named;
      message += ": " + why;
      fail(message);
    }
    if (same_file(files[k].identity, trace)) fail(named + " is the trace being read; name another file");
    if (same_file(files[k].identity, report)) fail(named + " is standard output, which carries the report");
  }
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
    for (std::size_t later = k + 1; later < OUTPUT_COUNT; ++later)
      if (options.outputs[k].wanted && options.outputs[later].wanted &&
          same_file(files[k].identity, files[later].identity))
        fail(named_output(options, k) + " and " + named_output(options, later) + " are the same file");
}

// Opens each wanted output and begins its writer, in the table's order.
void open_outputs(const Options& options, int input, const std::string& source, OutputFile (&files)[OUTPUT_COUNT],
                  Playback& play) {
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k) {
    if (!options.outputs[k].wanted) continue;
    const std::string& path = options.outputs[k].path;
    OutputStart start;
    start.replaced = files[k].placement == Placement::replaced;
    start.source = source;
    if (OUTPUTS[k].without_length != nullptr && !start.replaced && !is_regular(input, &start.known_steps))
      fail(std::string(OUTPUTS[k].without_length) + " " + path +
           ": it is not a regular file and the trace's length is not known ahead");
    std::string why;
    if (!open_output(files[k], why)) fail("cannot write " + named_output(options, k) + ": " + why);
    start.fd = files[k].fd;
    OUTPUTS[k].begin(play, start);
  }
}

// An output whose writes failed cannot be written; checked for both
// before either is put in place.
void check_written(const std::string& path, const OutputSink& sink) {
  if (sink.error != 0) fail("cannot write " + path + ": " + std::strerror(sink.error));
}

void finish_file(const std::string& path, OutputFile& file) {
  std::string why;
  if (!put_in_place(file, why)) fail("cannot write " + path + ": " + why);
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

  OutputFile files[OUTPUT_COUNT];
  plan_outputs(options, input, files);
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
    if (options.outputs[k].wanted) check_written(options.outputs[k].path, OUTPUTS[k].finish(play, title));
  // All whole: only now does any take its target's place.
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
    if (options.outputs[k].wanted) finish_file(options.outputs[k].path, files[k]);
  return play.troubles == 0 ? 0 : EXIT_TROUBLE;
}
