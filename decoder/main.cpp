// framedecode: plays a port byte trace, as the simulated port writes it on
// file descriptor 3, into the two synthesizers and shows what they load.
#include "report.h"
#include "timing_diagram.h"
#include "trace_decode.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

constexpr int EXIT_TROUBLE = 1;
constexpr int EXIT_USAGE = 2;

const char* const USAGE =
    "usage: framedecode [--diagram] [--svg FILE] [--title TEXT] [TRACE]\n"
    "Plays a port byte trace (the raw bytes a simulated loader writes on fd 3,\n"
    "e.g. build/default/sim/chanset1 3>trace.bin) into the transmit and receive\n"
    "synthesizers and prints, for each latch, the N and A words each one takes\n"
    "and the frequency they select; the receive one also with the 21400 kHz\n"
    "offset added back, as the channel. It reports what would trouble real\n"
    "hardware: bytes the loader never writes, data that changes while the clock\n"
    "is high, latches after other than 19 clocks, a trace without a latch or not\n"
    "ending with the lines low.\n"
    "  TRACE          the trace file; standard input when absent or -\n"
    "  -d, --diagram  also draw the lines against the write number as text\n"
    "  --svg FILE     also draw them as an SVG picture into FILE\n"
    "  --title TEXT   the title of the SVG picture (default: the trace's name)\n"
    "  -h, --help     show this and exit\n"
    "Exit status: 0 no trouble, 1 trouble found, 2 bad arguments or unreadable input.\n";

struct Options {
  bool diagram = false;
  std::string svg_path;
  std::string title;
  std::string trace_path = "-";
};

bool write_all(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

[[noreturn]] void fail(const std::string& message, int status) {
  write_all(STDERR_FILENO, "framedecode: " + message + "\n");
  std::_Exit(status);
}

Options parse_options(int argc, char** argv) {
  Options options;
  bool have_trace = false;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view name) -> std::string {
      if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=')
        return std::string(arg.substr(name.size() + 1));
      if (i + 1 >= argc) fail(std::string(name) + " needs a value\n" + USAGE, EXIT_USAGE);
      return argv[++i];
    };
    auto is = [&](std::string_view name) {
      return arg == name || (arg.size() > name.size() && arg.substr(0, name.size() + 1) == std::string(name) + "=");
    };
    if (!options_end && (arg == "-h" || arg == "--help")) {
      write_all(STDOUT_FILENO, USAGE);
      std::_Exit(0);
    } else if (!options_end && (arg == "-d" || arg == "--diagram")) {
      options.diagram = true;
    } else if (!options_end && is("--svg")) {
      options.svg_path = value("--svg");
    } else if (!options_end && is("--title")) {
      options.title = value("--title");
    } else if (!options_end && arg == "--") {
      options_end = true;
    } else if (!options_end && arg.size() > 1 && arg[0] == '-') {
      fail("unknown option " + std::string(arg) + "\n" + USAGE, EXIT_USAGE);
    } else if (have_trace) {
      fail("one trace at a time\n" + std::string(USAGE), EXIT_USAGE);
    } else {
      options.trace_path = arg;
      have_trace = true;
    }
  }
  return options;
}

std::vector<std::uint8_t> read_trace(const std::string& path) {
  const bool from_stdin = path == "-";
  const int fd = from_stdin ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot open " + path + ": " + std::strerror(errno), EXIT_USAGE);
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail("cannot read " + (from_stdin ? std::string("standard input") : path) + ": " + std::strerror(errno), EXIT_USAGE);
    if (n == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  if (!from_stdin) close(fd);
  return bytes;
}

void write_file(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create " + path + ": " + std::strerror(errno), EXIT_USAGE);
  if (!write_all(fd, text) || close(fd) != 0) fail("cannot write " + path + ": " + std::strerror(errno), EXIT_USAGE);
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse_options(argc, argv);
  const std::vector<std::uint8_t> bytes = read_trace(options.trace_path);
  const TraceDecode decode = decode_trace(bytes);

  std::string out = format_report(decode);
  if (options.diagram) out += "\n" + draw_text_diagram(bytes);
  if (!options.svg_path.empty()) {
    const std::string title = !options.title.empty() ? options.title
                              : options.trace_path == "-" ? std::string("port trace from standard input")
                                                          : "port trace " + options.trace_path;
    write_file(options.svg_path, draw_svg_diagram(bytes, decode, title));
  }
  if (!write_all(STDOUT_FILENO, out)) return EXIT_USAGE;
  return decode.troubles.empty() ? 0 : EXIT_TROUBLE;
}
