#include "terminal.h"

#include "write_all.h"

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

constexpr int TERMINATING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct Terminal {
  InputKind input = InputKind::stream;
  EchoTarget echo = EchoTarget::nowhere;
  bool raw = false;  // standard input's settings were changed and must be restored
  termios saved{};
  int screen_fd = -1;  // where the cursor is shown and hidden; -1 when it is not
  sigset_t waiting_mask{};  // the signal mask while waiting for input
};
Terminal term;

volatile std::sig_atomic_t received_signal = 0;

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
  if (term.screen_fd >= 0) write_all(term.screen_fd, CURSOR_SHOW);
}

void record_signal(int signal_number) { received_signal = signal_number; }

void crash(int signal_number) {
  // SA_RESETHAND has put back the default action and SA_NODEFER lets the
  // signal in again: once the terminal is restored, the program ends the
  // way it would have.
  restore_terminal();
  raise(signal_number);
}

[[noreturn]] void end_by_signal(int signal_number) {
  restore_terminal();
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  _exit(128 + signal_number);
}

void take_received_signal() {
  if (received_signal != 0) end_by_signal(received_signal);
  // A ppoll that finds input ready returns without delivering a signal that
  // is pending: with a file or a busy pipe on standard input that would be
  // every time, so the pending set is looked at too.
  sigset_t pending;
  if (sigpending(&pending) != 0) return;
  for (const int s : TERMINATING_SIGNALS)
    if (sigismember(&pending, s) == 1) end_by_signal(s);
}

void install_handlers() {
  sigset_t held;
  sigemptyset(&held);
  for (const int s : TERMINATING_SIGNALS) sigaddset(&held, s);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  term.waiting_mask = before;
  for (const int s : TERMINATING_SIGNALS) sigdelset(&term.waiting_mask, s);

  for (const int s : TERMINATING_SIGNALS) {
    struct sigaction old{};
    sigaction(s, nullptr, &old);
    // A signal its starter chose to ignore (nohup, a background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction action{};
    action.sa_handler = record_signal;
    sigfillset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
  for (const int s : CRASH_SIGNALS) {
    struct sigaction action{};
    action.sa_handler = crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(s, &action, nullptr);
  }
}

void enter_raw_mode() {
  if (tcgetattr(STDIN_FILENO, &term.saved) != 0) return;
  termios raw = term.saved;
  // No line discipline: every key as it comes, unechoed, Ctrl+C and Ctrl+backslash
  // as bytes, CR as CR. Output processing stays as it was.
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  // TCSANOW keeps what was typed ahead.
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) term.raw = true;
}

// Waits until standard input can be read, or the timeout (-1: none) has
// passed; false on the timeout. A terminating signal ends the program here,
// the only place where one is let in.
bool wait_readable(int timeout_ms) {
  timespec limit{};
  limit.tv_sec = timeout_ms / 1000;
  limit.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
  for (;;) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&fd, 1, timeout_ms < 0 ? nullptr : &limit, &term.waiting_mask);
    take_received_signal();
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return true;  // let read() report it
  }
}

// Reads what is there into the buffer; false on the timeout.
bool fill(int timeout_ms) {
  if (input.start == input.end) {
    input.start = input.end = 0;
  } else if (input.start > 0) {
    std::memmove(input.bytes, input.bytes + input.start, input.end - input.start);
    input.end -= input.start;
    input.start = 0;
  }
  for (;;) {
    if (!wait_readable(timeout_ms)) return false;
    const ssize_t n = read(STDIN_FILENO, input.bytes + input.end, sizeof input.bytes - input.end);
    if (n > 0) {
      input.end += static_cast<std::size_t>(n);
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // End of the stream, or a terminal that has gone away (EIO).
    input.ended = true;
    return true;
  }
}

std::string_view waiting() { return {input.bytes + input.start, input.end - input.start}; }

}  // namespace

void terminal_start(OutputKind output_kind) {
  // Every way out through exit() restores the terminal, also one taken
  // outside the console, such as a port write that fails.
  static const bool restore_registered = std::atexit(restore_terminal) == 0;
  (void)restore_registered;
  term = Terminal{};
  input = InputBuffer{};
  received_signal = 0;
  term.input = isatty(STDIN_FILENO) ? InputKind::keyboard : InputKind::stream;
  install_handlers();
  if (output_kind == OutputKind::terminal) {
    term.echo = EchoTarget::console;
  } else if (term.input == InputKind::keyboard) {
    const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) term.echo = EchoTarget::own_screen;
    if (fd >= 0) term.screen_fd = fd;
  }
  if (term.input != InputKind::keyboard) return;
  if (term.echo == EchoTarget::console) term.screen_fd = STDOUT_FILENO;
  enter_raw_mode();
  if (term.screen_fd >= 0) write_all(term.screen_fd, CURSOR_HIDE);
}

InputKind terminal_input_kind() { return term.input; }
EchoTarget terminal_echo_target() { return term.echo; }
bool terminal_has_cursor() { return term.input == InputKind::keyboard && term.echo != EchoTarget::nowhere; }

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
    ppoll(nullptr, 0, &wait, &term.waiting_mask);
    take_received_signal();
  }
}

void terminal_write_screen(std::string_view bytes) {
  if (term.echo == EchoTarget::own_screen) write_all(term.screen_fd, bytes);
}

void terminal_end_program() { std::exit(0); }
