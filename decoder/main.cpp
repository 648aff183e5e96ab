// framedecode: plays a port byte trace, as the simulated port writes it on
// file descriptor 3, or a logic analyzer's VCD capture of the port's pins,
// into the two synthesizers and shows what they load.
#include "playback.h"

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

const char* const USAGE =
    "usage: framedecode [--diagram] [--svg FILE] [--title TEXT] [--vcd FILE] [--lines MAP] [TRACE]\n"
    "Plays a port byte trace (the raw bytes a simulated loader writes on fd 3,\n"
    "e.g. build/default/sim/chanset1 3>trace.bin) or a logic analyzer's VCD\n"
    "capture of the port's pins into the transmit and receive synthesizers and\n"
    "prints, for each latch, the N and A words each one takes and the frequency\n"
    "they select; the receive one also with the 21400 kHz offset added back, as\n"
    "the channel. It reports what would trouble real hardware: bytes the loader\n"
    "never writes, data that changes while the clock is high, latches after other\n"
    "than 19 clocks, a trace without a latch or not ending with the lines low.\n"
    "  TRACE          the trace or capture; standard input when absent or -\n"
    "  -d, --diagram  also draw the lines against the write number as text\n"
    "  --svg FILE     also draw them as an SVG picture into FILE\n"
    "  --title TEXT   the title of the SVG picture (default: the trace's name)\n"
    "  --vcd FILE     also write the four lines as a VCD file, D0..D3, 1 us a write\n"
    "  --lines MAP    a capture's signal for each line, e.g. D0=TXD,D1=CLK,D2=LE,D3=RXD\n"
    "                 (default: the signals named D0, D1, D2 and D3)\n"
    "  -h, --help     show this and exit\n"
    "Exit status: 0 no trouble, 1 trouble found, 2 bad arguments, unreadable\n"
    "input or output that could not be written.\n";

struct Options {
  bool diagram = false;
  bool svg = false;
  std::string svg_path;
  std::string title;
  bool vcd = false;
  std::string vcd_path;
  std::string lines[4] = {"D0", "D1", "D2", "D3"};
  std::string trace_path = "-";
};

[[noreturn]] void fail(const std::string& message, int status = EXIT_USAGE) {
  OutputSink err = sink_to_fd(STDERR_FILENO);
  sink_put(err, "framedecode: " + message + "\n");
  sink_flush(err);
  std::_Exit(status);
}

[[noreturn]] void fail_stdout(int error) { fail(std::string("cannot write to standard output: ") + std::strerror(error)); }

// D0=NAME,D1=NAME: a name for any of the lines, the others keep theirs.
void parse_lines(std::string_view map, std::string (&lines)[4]) {
  while (!map.empty()) {
    const std::size_t comma = map.find(',');
    const std::string_view item = map.substr(0, comma);
    map = comma == std::string_view::npos ? std::string_view() : map.substr(comma + 1);
    if (item.size() < 4 || item[0] != 'D' || item[1] < '0' || item[1] > '3' || item[2] != '=')
      fail("--lines takes D0=NAME,D1=NAME,D2=NAME,D3=NAME, not \"" + std::string(item) + "\"");
    lines[item[1] - '0'] = std::string(item.substr(3));
  }
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool have_trace = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto is = [&](std::string_view name) {
      return arg == name || (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=');
    };
    auto value = [&](std::string_view name) -> std::string {
      if (arg.size() > name.size()) return std::string(arg.substr(name.size() + 1));
      if (i + 1 >= argc) fail(std::string(name) + " needs a value\n" + USAGE);
      return argv[++i];
    };
    auto file = [&](std::string_view name) {
      std::string path = value(name);
      if (path.empty()) fail(std::string(name) + " needs a file name, not an empty one");
      return path;
    };
    if (!options_end && (arg == "-h" || arg == "--help")) {
      OutputSink out = sink_to_fd(STDOUT_FILENO);
      sink_put(out, USAGE);
      if (!sink_flush(out)) fail_stdout(out.error);
      std::_Exit(0);
    } else if (!options_end && (arg == "-d" || arg == "--diagram")) {
      options.diagram = true;
    } else if (!options_end && is("--svg")) {
      options.svg = true;
      options.svg_path = file("--svg");
    } else if (!options_end && is("--vcd")) {
      options.vcd = true;
      options.vcd_path = file("--vcd");
    } else if (!options_end && is("--title")) {
      options.title = value("--title");
    } else if (!options_end && is("--lines")) {
      parse_lines(value("--lines"), options.lines);
    } else if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      fail("unknown option " + std::string(arg) + "\n" + USAGE);
    } else if (have_trace) {
      fail("one trace at a time\n" + std::string(USAGE));
    } else {
      options.trace_path = arg;
      have_trace = true;
    }
  }
  return options;
}

// Standard input and error are kept open on /dev/null when they come
// closed, so no file this program opens takes their place; a closed
// standard output is an error: the report cannot be written.
void check_standard_descriptors() {
  bool stdout_closed = false;
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    if (fd == STDOUT_FILENO) stdout_closed = true;
    if (open("/dev/null", O_RDWR) < 0) std::_Exit(EXIT_USAGE);
  }
  if (stdout_closed) fail_stdout(EBADF);
}

int create_file(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno));
  return fd;
}

bool is_regular(int fd, std::uint64_t* size = nullptr) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

void close_file(int fd, const std::string& path, const OutputSink& sink) {
  if (sink.error != 0) fail("cannot write " + path + ": " + std::strerror(sink.error));
  if (close(fd) != 0) fail("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);  // a reader gone is a write that fails, reported
  check_standard_descriptors();
  const Options options = parse_options(argc, argv);
  const bool from_stdin = options.trace_path == "-";
  const std::string input_name = from_stdin ? std::string("standard input") : options.trace_path;
  const int input = from_stdin ? STDIN_FILENO : open(options.trace_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input < 0) fail("cannot open " + options.trace_path + ": " + std::strerror(errno));

  Playback play;
  play.decoder = start_raw_trace();
  play.report = sink_to_fd(STDOUT_FILENO);
  if (options.diagram) play.diagram.emplace();
  int svg_fd = -1;
  if (options.svg) {
    svg_fd = create_file(options.svg_path);
    // A picture into a pipe needs its width ahead: the length of a trace file.
    std::uint64_t known = 0;
    const bool seekable = is_regular(svg_fd);
    if (!seekable && !is_regular(input, &known))
      fail("cannot draw into " + options.svg_path + ": it is not a regular file and the trace's length is not known ahead");
    play.svg = svg_begin(svg_fd, seekable, known, false);
  }
  VcdReader reader;
  for (int k = 0; k < 4; ++k) reader.wanted[k] = options.lines[k];
  if (options.vcd) {
    play.vcd_fd = create_file(options.vcd_path);
    play.vcd_source = from_stdin ? "port trace from standard input" : "port trace " + options.trace_path;
  }

  const ReadResult read = play_input(play, input, reader);
  if (!read.ok) fail(input_name + ": " + read.error);
  if (play.report.error == 0) play_end(play);
  if (!sink_flush(play.report)) fail_stdout(play.report.error);

  if (play.svg) {
    const std::string title = !options.title.empty() ? options.title
                              : from_stdin ? (play.where.capture ? "capture from standard input" : "port trace from standard input")
                                           : (play.where.capture ? "capture " : "port trace ") + options.trace_path;
    svg_finish(*play.svg, title);
    close_file(svg_fd, options.svg_path, play.svg->out);
  }
  if (options.vcd) {
    if (!play.vcd) play.vcd = vcd_begin(play.vcd_fd, play.vcd_source, "1 us", true);
    const std::uint64_t end = play.where.capture ? play.decoder.last_at : play.decoder.steps + 1;
    vcd_finish(*play.vcd, end);
    close_file(play.vcd_fd, options.vcd_path, play.vcd->out);
  }
  return play.troubles == 0 ? 0 : EXIT_TROUBLE;
}
