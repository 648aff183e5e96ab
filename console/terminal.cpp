#include "terminal.h"

#include "held_signals.h"
#include "write_whole.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// How long the rest of an escape sequence may take to arrive before a lone
// ESC counts as the Escape key.
constexpr int SEQUENCE_WAIT_MS = 60;

struct Terminal {
  InputKind input = InputKind::stream;
  bool wants_raw = false;  // the keyboard: raw mode whenever the program has the terminal
  bool raw = false;        // standard input's settings were changed and must be restored
  termios saved{};         // what to put back
  termios raw_settings{};
  int screen_fd = -1;  // where the cursor is shown and hidden; -1 when it is not
  ScreenRow row{};
};
Terminal term;

// The input buffer: a stream is read in blocks, the keyboard as keys come.
struct InputBuffer {
  char bytes[4096];
  std::size_t start = 0;
  std::size_t end = 0;
  bool ended = false;
};
InputBuffer input;

// Only async-signal-safe calls: this also runs inside a crash handler.
void restore_terminal() {
  if (term.raw) tcsetattr(STDIN_FILENO, TCSANOW, &term.saved);
  term.raw = false;
  if (term.screen_fd >= 0) (void)write_whole(term.screen_fd, CURSOR_SHOW);
}

bool same_settings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Raw mode on the terminal as it is now; false when it cannot be set. From
// a process that is not in the terminal's foreground the kernel answers
// with SIGTTOU, let in for the call: it is recorded, and the program stops
// at the next signals_take, where the kernel's default would have stopped
// it; with no shell to continue it, the answer is EIO and raw mode waits.
bool enter_raw_mode() {
  termios now{};
  if (tcgetattr(STDIN_FILENO, &now) != 0) return false;
  termios raw = now;
  // No line discipline: every key as it comes, unechoed, Ctrl+C and
  // Ctrl+backslash as bytes, CR as CR. The suspend character (Ctrl+Z)
  // still stops the program, without dropping the keys typed ahead.
  // Output processing stays as it was.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_lflag |= NOFLSH;
  raw.c_cc[VINTR] = _POSIX_VDISABLE;
  raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed ahead.
  const bool set = signals_let_in_during(SIGTTOU, [&] { return tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0; });
  if (!set) return false;
  term.saved = now;
  term.raw_settings = raw;
  term.raw = true;
  return true;
}

// Waits until standard input can be read, or the timeout (-1: none) has
// passed; false on the timeout. The held-back signals are let in here, and
// taken: a terminating one ends the program, a stop stops it (true then
// when the keys it kept are in the buffer).
bool wait_readable(int timeout_ms) {
  const std::size_t buffered = input.end;
  timespec limit{};
  limit.tv_sec = timeout_ms / 1000;
  limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
  for (;;) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&fd, 1, timeout_ms < 0 ? nullptr : &limit, signals_waiting_mask());
    signals_take();
    if (n > 0 || input.end != buffered) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let read() report it
  }
}

// One read into the free end of the buffer. From the keyboard SIGTTIN is
// let in: read from a process that is not in the foreground, the kernel
// answers with it (recorded, then the stop) rather than with an error that
// would look like the end of the input.
ssize_t read_input() {
  const auto read_more = [] { return read(STDIN_FILENO, input.bytes + input.end, sizeof input.bytes - input.end); };
  if (term.input != InputKind::keyboard) return read_more();
  return signals_let_in_during(SIGTTIN, read_more);
}

void compact_buffer() {
  if (input.start == input.end) {
    input.start = input.end = 0;
  } else if (input.start > 0) {
    std::memmove(input.bytes, input.bytes + input.start, input.end - input.start);
    input.end -= input.start;
    input.start = 0;
  }
}

// After a read from the keyboard found nothing (0, or EIO): whether the
// terminal itself has gone, its window closed or its line dropped, rather
// than refused to a process outside its foreground.
bool terminal_hung_up() {
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  return poll(&fd, 1, 0) > 0 && (fd.revents & POLLHUP) != 0;
}

// A terminal that has gone ends the program as its SIGHUP does, also when
// that signal does not reach it (the terminal is not its controlling
// terminal, or the session's leader is still there): never by exit, whose
// handlers would run on after the terminal is gone (a sanitizer's leak
// check, stopped for good by the SIGCONT that comes with a hangup, spins).
// Ignored at start, SIGHUP stays ignored, and the input has ended.
void end_as_hangup() {
  raise(SIGHUP);  // held back until signals_take, which ends the program by it
  signals_take();
}

// Reads what is there into the buffer; false on the timeout.
bool fill(int timeout_ms) {
  compact_buffer();
  for (;;) {
    const std::size_t buffered = input.end;
    if (!wait_readable(timeout_ms)) return false;
    if (input.end != buffered) return true;  // keys kept at a stop
    const ssize_t n = read_input();
    if (n > 0) {
      input.end += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && errno == EINTR) {
      signals_take();
      if (input.end != buffered) return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (term.input == InputKind::keyboard && terminal_hung_up()) end_as_hangup();
    // End of the stream.
    input.ended = true;
    return true;
  }
}

std::string_view waiting() { return {input.bytes + input.start, input.end - input.start}; }

// Takes into the buffer the keys that wait in the terminal, so that the
// shell that takes the terminal over during a stop does not read them.
void keep_typed_ahead() {
  compact_buffer();
  while (input.end < sizeof input.bytes && !input.ended) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) return;
    const ssize_t n = read(STDIN_FILENO, input.bytes + input.end, sizeof input.bytes - input.end);
    if (n <= 0) return;
    input.end += static_cast<std::size_t>(n);
  }
}

// Before a stop: the row finished, the terminal as the program found it.
// Nothing when the program does not have the terminal (a stop in the
// background, before raw mode could be set again): its row was finished
// at the stop before.
void stop_terminal() {
  if (!term.raw) return;
  keep_typed_ahead();
  if (term.row.leave != nullptr) term.row.leave();
  restore_terminal();
}

// After the program goes on: raw mode and the row again, unless nobody has
// touched the terminal meanwhile (stopped and continued from outside with
// no shell in between).
void continue_terminal() {
  if (!term.wants_raw) return;
  termios now{};
  if (term.raw && tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, term.raw_settings)) return;
  term.raw = false;  // whatever is on the terminal now is what the end puts back
  if (!enter_raw_mode()) return;
  if (term.row.redraw != nullptr) term.row.redraw();
}

}  // namespace

Echo terminal_start(OutputKind output_kind) {
  // Every way out through exit() restores the terminal, also one taken
  // outside the console, such as a port write that fails.
  static const bool restore_registered = std::atexit(restore_terminal) == 0;
  (void)restore_registered;
  term = Terminal{};
  input = InputBuffer{};
  term.input = isatty(STDIN_FILENO) ? InputKind::keyboard : InputKind::stream;
  signals_set_hooks({restore_terminal, stop_terminal, continue_terminal});
  Echo echo;
  if (output_kind == OutputKind::terminal) {
    echo.target = EchoTarget::console;
  } else if (term.input == InputKind::keyboard) {
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) echo.target = EchoTarget::own_screen;
    if (fd >= 0) echo.screen_fd = term.screen_fd = fd;
  }
  echo.cursor = term.input == InputKind::keyboard && echo.target != EchoTarget::nowhere;
  if (term.input != InputKind::keyboard) return echo;
  if (echo.target == EchoTarget::console) term.screen_fd = STDOUT_FILENO;
  term.wants_raw = true;
  // Started in the background, the program stops here until it has the
  // terminal, before anything is written.
  enter_raw_mode();
  signals_take();
  if (term.screen_fd >= 0) (void)write_whole(term.screen_fd, CURSOR_HIDE);
  return echo;
}

void terminal_set_screen_row(ScreenRow row) { term.row = row; }

InputKind terminal_input_kind() { return term.input; }

std::optional<Key> terminal_next_key() {
  for (;;) {
    if (input.start == input.end) {
      if (input.ended) return std::nullopt;
      fill(-1);
      continue;
    }
    if (term.input == InputKind::stream) return stream_byte_key(input.bytes[input.start++]);
    DecodedKey k = decode_keyboard_key(waiting(), !input.ended);
    if (k.length == 0) {
      // The start of a sequence: its rest comes at once or not at all.
      if (fill(SEQUENCE_WAIT_MS)) continue;
      k = decode_keyboard_key(waiting(), false);
    }
    input.start += k.length;
    return k.key;
  }
}

void terminal_discard_keys() {
  if (term.input != InputKind::keyboard) return;
  tcflush(STDIN_FILENO, TCIFLUSH);
  input.start = input.end = 0;
}

void terminal_pause(int milliseconds) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long until = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + milliseconds;
  for (;;) {
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long left = until - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    if (left <= 0) return;
    timespec wait{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
    ppoll(nullptr, 0, &wait, signals_waiting_mask());
    signals_take();
  }
}

void terminal_end_program() { std::exit(0); }
