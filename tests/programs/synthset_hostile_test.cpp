// synthset fed hostile input, through a pipe on standard input and as keys
// on a pseudo-terminal: endless lines, NUL and high bytes, every control
// character, broken and endless escape sequences, a thousand bad answers.
// Every run ends the way line entry says (a valid answer, "Redo from
// start", "*Break*", "Input past end of file") with status 0 and little
// memory, and on the terminal leaves the settings and the cursor as found.
#include "support/byte_compare.h"
#include "support/child_files.h"
#include "support/child_process.h"
#include "support/expected_frame.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/synthset_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string PROGRAM = SIM_DIR "/synthset";
const std::string REDO = CRLF + "Redo from start" + CRLF;
const std::string END_OF_INPUT = CRLF + "Input past end of file in module synthset at address 0002:0002" + CRLF;
constexpr std::size_t LINE_LIMIT = 255;
constexpr std::size_t MEGABYTE = 1000000;
// Generous: the program holds one line and one block of input.
constexpr long MEMORY_BOUND_KIB = 64 * 1024;

std::string repeated(const std::string& piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s += piece;
  return s;
}

std::string byte_range(int from, int to) {
  std::string s;
  for (int b = from; b <= to; ++b) s.push_back(static_cast<char>(b));
  return s;
}

// Every control character and DEL; Ctrl+C last, as it ends the run.
std::string control_characters() { return byte_range(0, 2) + byte_range(4, 31) + "\x7f" + "\x03"; }

// ESC [ and a run of parameter bytes that no final byte ever closes.
const std::string ENDLESS_SEQUENCE = "\x1b[" + repeated("1;", 5000);

long peak_kib = 0;  // the largest peak resident size of any run here

void count_memory(long kib, const std::string& what) {
  peak_kib = std::max(peak_kib, kib);
  EXPECT_GT(kib, 0) << what << ": no peak size read";
  EXPECT_LT(kib, MEMORY_BOUND_KIB) << what;
  std::printf("%-56s peak resident %ld KiB\n", what.c_str(), kib);
}

bool exited_0(const ChildEnd& end) { return end.ended && WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0; }

class SynthsetHostile : public ::testing::Test {
 protected:
  static inline std::string dir;
  static void SetUpTestSuite() { dir = make_scratch_dir("synthset-hostile"); }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(dir);
    std::printf("largest peak resident size of a run: %ld KiB\n", peak_kib);
  }
  std::string path(const char* name) const { return dir + "/" + name; }
};

// ---- Standard input a pipe, standard output a file: exact bytes.

struct StreamRun {
  std::string out, port, err;
  ChildEnd end;
  long peak_kib = 0;  // the program's own, read while it waited for the last byte
};

// The input goes through a pipe all but its last byte; once the program
// has taken it all and waits, its peak size is read, then the last byte
// goes and the pipe is closed.
StreamRun run_through_pipe(const std::string& dir, const std::string& input) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  ChildFiles files = open_child_files(dir);
  const pid_t pid = start_child(PROGRAM, child_fds(fds[0], files));
  // Only this end: the program reads its input as it would any pipe.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // Gives up once the program has ended: the test holds the pipe's read
  // end too, so a full pipe would wait for ever.
  auto feed_while_running = [&](const char* bytes, std::size_t n) {
    while (n > 0) {
      pollfd room{fds[1], POLLOUT, 0};
      if (poll(&room, 1, 10) == 0) {
        if (child_state(pid) == 'Z') return;
        continue;
      }
      const ssize_t w = write(fds[1], bytes, n);
      if (w < 0 && errno == EAGAIN) continue;
      if (w <= 0) return;
      bytes += w;
      n -= static_cast<std::size_t>(w);
    }
  };
  StreamRun r;
  feed_while_running(input.data(), input.size() - 1);
  const auto limit = steady_clock::now() + milliseconds(30000);
  int waiting = 0;
  while (steady_clock::now() < limit) {
    const char state = child_state(pid);
    if (state == 'Z' || state == 0) break;  // it ended before the last byte
    if (ioctl(fds[0], FIONREAD, &waiting) == 0 && waiting == 0 && state == 'S') break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  r.peak_kib = peak_resident_kib(pid);
  feed_while_running(input.data() + input.size() - 1, 1);
  close(fds[1]);
  close(fds[0]);
  r.end = wait_child(pid, milliseconds(30000));
  const ChildTexts texts = close_and_read(files);
  r.out = texts.out;
  r.port = texts.port;
  r.err = texts.err;
  return r;
}

struct StreamCase {
  const char* name;
  std::string input;
  std::string out;   // standard output, whole
  std::string port;  // the port trace, whole
};

// Both sides streams: no echo, so standard output holds the bells, each
// accepted line, the messages and the ending, nothing else.
TEST_F(SynthsetHostile, ThroughAPipe) {
  const std::string zeros(LINE_LIMIT, '0');
  const std::string sequence_text = ENDLESS_SEQUENCE.substr(1, LINE_LIMIT);  // ESC erased an empty line
  const StreamCase cases[] = {
      {"a megabyte with no carriage return", std::string(MEGABYTE, 'x'),
       "\a" + SHIFT + std::string(MEGABYTE - LINE_LIMIT, '\a') + END_OF_INPUT, ""},
      {"NUL bytes beyond the line limit", std::string(300, '\0') + "\r",
       "\a" + SHIFT + std::string(45, '\a') + std::string(LINE_LIMIT, '\0') + CRLF + REDO + SHIFT + END_OF_INPUT, ""},
      {"bytes 128 to 255", byte_range(128, 255) + "\r",
       "\a" + SHIFT + byte_range(128, 255) + CRLF + REDO + SHIFT + END_OF_INPUT, ""},
      // 8 takes back the 7, 9 fills to column 8, 10 does nothing, 13 ends
      // the line; 27 erases the next one, whose rest the break shows.
      {"every control character", control_characters(),
       "\a" + SHIFT + std::string("\0\1\2\4\5\6  \v\f", 10) + CRLF + REDO + SHIFT + "\x1c\x1d\x1e\x1f\x7f" + BREAK, ""},
      {"an escape sequence with no final byte", ENDLESS_SEQUENCE + "\r",
       "\a" + SHIFT + std::string(ENDLESS_SEQUENCE.size() - 1 - LINE_LIMIT, '\a') + sequence_text + CRLF + REDO +
           SHIFT + END_OF_INPUT,
       ""},
      {"ESC alone at the end of input", "433425\x1b", "\a" + SHIFT + END_OF_INPUT, ""},
      {"a thousand bad answers", repeated("12a\r", 1000) + "\x03",
       "\a" + repeated(SHIFT + "12a" + CRLF + REDO, 1000) + SHIFT + BREAK, ""},
      {"a break inside an escape sequence", "12\x1b[1;\x03", "\a" + SHIFT + "[1;" + BREAK, ""},
      {"the 256th character refused", zeros + "5\r433425\r",
       "\a" + SHIFT + "\a" + zeros + CRLF + FREQUENCY + "433425" + CRLF + REPORT_433425 + SHIFT + END_OF_INPUT,
       expected_frame(541, 515, 50, 2)},
      {"line feeds do nothing", "\n\n0\n\r\n433\n425\n\r\n",
       "\a" + SHIFT + "0" + CRLF + FREQUENCY + "433425" + CRLF + REPORT_433425 + SHIFT + END_OF_INPUT,
       expected_frame(541, 515, 50, 2)},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = steady_clock::now();
    const StreamRun r = run_through_pipe(dir, c.input);
    const auto ms = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started).count();
    EXPECT_TRUE(exited_0(r.end)) << describe_status(r.end.status);
    EXPECT_EQ("", r.err);
    EXPECT_TRUE(same_bytes(c.out, r.out)) << "standard output";
    EXPECT_TRUE(same_bytes(c.port, r.port)) << "port";
    count_memory(r.peak_kib, std::string("pipe: ") + c.name + " (" + std::to_string(ms) + " ms)");
  }
}

// ---- Keys on a pseudo-terminal.

struct PtyCase {
  const char* name;
  std::string keys;       // typed after the first prompt; the last key ends line entry
  std::string ending;     // what the run ends with: BREAK or "Redo" then a break
  std::size_t bells;      // bells the run rings, the one at the start included
  std::size_t redos;      // "Redo from start" messages
  std::string port;
};

// The first prompt on the terminal; false when the program ended first.
bool first_prompt(PtySession& s) {
  pump_until(s, [&] { return s.output.find(SHIFT) != std::string::npos || child_state(s.pid) == 'Z'; },
             milliseconds(10000));
  return s.output.find(SHIFT) != std::string::npos;
}

TEST_F(SynthsetHostile, AsKeysOnATerminal) {
  const std::string zeros(LINE_LIMIT + 1, '0');
  // On the keyboard 8 and 127 are Backspace, 27 starts a sequence, 3 and
  // 28 break, and 26 (Ctrl+Z, the terminal's suspend character) stops the
  // program; the rest are typed into the line.
  std::string controls = byte_range(0, 2) + byte_range(4, 12) + byte_range(14, 25) + byte_range(29, 31);
  const PtyCase cases[] = {
      {"a megabyte with no carriage return", std::string(MEGABYTE, 'x') + "\x03", BREAK, 1 + MEGABYTE - LINE_LIMIT, 0, ""},
      {"NUL bytes beyond the line limit", std::string(300, '\0') + "\r\x03", BREAK, 1 + 45, 1, ""},
      {"bytes 128 to 255", byte_range(128, 255) + "\r\x03", BREAK, 1, 1, ""},
      {"every control character, Ctrl+\\ to end", controls + "\x7f\x08\r" + controls + "\x1c", BREAK, 1, 1, ""},
      // 32 bytes are refused as one key; the rest are typed and fill the line.
      {"an escape sequence with no final byte", ENDLESS_SEQUENCE + "\r\x03", BREAK,
       1 + 1 + (ENDLESS_SEQUENCE.size() - 32 - LINE_LIMIT), 1, ""},
      {"a thousand bad answers", repeated("12a\r", 1000) + "\x03", BREAK, 1, 1000, ""},
      {"a break inside an escape sequence", "12\x1b[1;\x03", BREAK, 1 + 1, 0, ""},
      {"the 256th character refused", zeros + "\r433425\r\x03", BREAK, 1 + 1, 0, expected_frame(541, 515, 50, 2)},
  };
  for (const PtyCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = steady_clock::now();
    const int port = open_fresh(path("pty-port"));
    PtySession s = start_on_pty(PROGRAM, port);
    close(port);
    if (!first_prompt(s)) {
      close_pty(s);
      FAIL() << "no prompt: " << s.output;
    }
    type_keys(s, c.keys);
    const long peak = answer_end_dialogue(s);
    if (!s.end.ended) pump_until_exit(s, milliseconds(0));
    const ChildEnd end = s.end;
    const termios after = settings_now(s);
    close_pty(s);
    const auto ms = std::chrono::duration_cast<milliseconds>(steady_clock::now() - started).count();

    EXPECT_TRUE(exited_0(end)) << describe_status(end.status);
    const std::size_t ending = s.output.rfind(c.ending);
    ASSERT_NE(std::string::npos, ending) << "no " << c.ending;
    EXPECT_NE(std::string::npos, s.output.find(HIT_ANY_KEY, ending));
    EXPECT_EQ(c.bells, static_cast<std::size_t>(std::count(s.output.begin(), s.output.end(), '\a')));
    EXPECT_EQ(c.redos, occurrences(s.output, "Redo from start"));
    EXPECT_TRUE(same_bytes(c.port, read_file(path("pty-port")))) << "port";
    EXPECT_TRUE(same_settings(s.settings_before, after)) << "the terminal's settings were not restored";
    EXPECT_EQ('h', last_cursor_sequence(s.output)) << "the cursor was left hidden";
    EXPECT_EQ(std::string::npos, s.output.find("Sanitizer"));
    EXPECT_EQ(std::string::npos, s.output.find("runtime error"));
    count_memory(peak, std::string("terminal: ") + c.name + " (" + std::to_string(ms) + " ms)");
  }
}

// ESC alone and then nothing: after a moment it is the Escape key and the
// line is erased, so the break that follows shows an empty answer.
TEST_F(SynthsetHostile, LoneEscapeOnATerminalErasesTheLine) {
  PtySession s = start_on_pty(PROGRAM);
  if (!first_prompt(s)) {
    close_pty(s);
    FAIL() << "no prompt: " << s.output;
  }
  type_keys(s, "12a\x1b");
  // Waited for long past the moment a sequence's rest would have come.
  const auto quiet_until = steady_clock::now() + milliseconds(300);
  pump_until(s, [&] { return steady_clock::now() >= quiet_until; }, milliseconds(1000));
  type_keys(s, "\r\x03");
  const long peak = answer_end_dialogue(s);
  if (!s.end.ended) pump_until_exit(s, milliseconds(0));
  const ChildEnd end = s.end;
  close_pty(s);
  EXPECT_TRUE(exited_0(end)) << describe_status(end.status);
  // The erased line was accepted empty (0), then the frequency prompt broke.
  EXPECT_NE(std::string::npos, s.output.find(FREQUENCY)) << "the empty line was not taken as 0";
  EXPECT_EQ(0U, occurrences(s.output, "Redo from start"));
  count_memory(peak, "terminal: a lone ESC");
}

}  // namespace
