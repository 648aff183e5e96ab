/*
 * Runs a program on a pseudo-terminal and plays the user at its other side. Everything goes
 * through one pump, which appends what the program wrote to the session's output and feeds it the
 * queued keys; the waiting functions repeat that pump until a condition holds or time runs out.
 * Typing only queues keys, so nothing reaches the program until a pump runs. The slave stays open
 * here until the session is closed, so its settings can still be read after the program has ended.
 */
#include "pty_session.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <unistd.h>

void pump_once(PtySession& s, int timeout_ms) {
  pollfd fd{s.master, POLLIN, 0};
  // Room for writing is asked about only when keys wait; otherwise poll would return at once
  // nearly every time and the timeout would not be a pause.
  if (!s.keys.empty()) fd.events |= POLLOUT;
  if (poll(&fd, 1, timeout_ms) <= 0) return;
  if (fd.revents & POLLIN) {
    char buf[65536];
    const ssize_t n = read(s.master, buf, sizeof buf);
    if (n > 0) s.output.append(buf, static_cast<std::size_t>(n));
  }
  if ((fd.revents & POLLOUT) && !s.keys.empty()) {
    const ssize_t n = write(s.master, s.keys.data(), s.keys.size());
    if (n > 0) s.keys.erase(0, static_cast<std::size_t>(n));
  }
}

namespace {

// An 80x25 terminal, not yet used, with the settings given or its defaults.
PtySession open_terminal(const termios* settings = nullptr) {
  PtySession s;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (openpty(&s.master, &s.slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
  fcntl(s.master, F_SETFD, FD_CLOEXEC);
  // Without O_NONBLOCK, writing more keys than the terminal can take would block the test; now the
  // rest stays queued for the next pump.
  fcntl(s.master, F_SETFL, fcntl(s.master, F_GETFL) | O_NONBLOCK);
  if (settings != nullptr) tcsetattr(s.slave, TCSANOW, settings);
  // Read back after any settings were applied, so a later comparison starts from what the terminal
  // really had.
  tcgetattr(s.slave, &s.settings_before);
  return s;
}

}  // namespace

PtySession start_on_pty(const std::string& path, int port_fd, int out_fd, const termios* settings) {
  PtySession s = open_terminal(settings);
  s.pid = start_child(path, ChildFds{s.slave, out_fd >= 0 ? out_fd : s.slave, s.slave, port_fd}, s.slave);
  return s;
}

PtySession start_command_on_open_pty(const std::vector<std::string>& argv) {
  PtySession s = open_terminal();
  s.pid = start_command(argv, ChildFds{s.slave, s.slave, s.slave, -1}, false);
  return s;
}

void type_keys(PtySession& s, const std::string& bytes) { s.keys += bytes; }

std::string as_received(const std::string& written) {
  std::string r;
  for (const char c : written) {
    // The text "a\nb" becomes "a\r\nb"; a CR already there is kept, so "\r\n" becomes "\r\r\n".
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

bool pump_until(PtySession& s, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds even with a limit
  // of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    pump_once(s, 1);
  }
  return true;
}

bool pump_until_output(PtySession& s, const std::string& text, std::chrono::milliseconds limit) {
  // The whole output since the start is searched, so text shown before this call counts too.
  return pump_until(s, [&] { return s.output.find(text) != std::string::npos; }, limit);
}

void pump_until_exit(PtySession& s, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  s.end = ChildEnd{};
  bool gone = pump_until(s, [&] { return child_ended(s.pid, s.end); }, limit);
  if (!gone) {
    s.end.ended = false;
    s.end.status = kill_and_reap(s.pid);
  }
  // Taken before the final reading, so the quiet time below is not counted as the program's.
  s.end.waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  // What the program wrote last may still be on its way through the
  // terminal: read until it has been quiet for a moment.
  s.keys.clear();
  for (;;) {
    const std::size_t before = s.output.size();
    pump_once(s, 20);
    if (s.output.size() == before) break;
  }
  s.pid = -1;
}

termios settings_now(const PtySession& s) {
  termios t{};
  tcgetattr(s.slave, &t);
  return t;
}

bool same_settings(const termios& a, const termios& b) {
  // Compared field by field, as the bytes between or after the fields of two structs may differ
  // without meaning anything.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

void close_pty(PtySession& s) {
  if (s.pid > 0) {
    kill_and_reap(s.pid);
    s.pid = -1;
  }
  if (s.master >= 0) close(s.master);
  if (s.slave >= 0) close(s.slave);
  s.master = s.slave = -1;
}

char last_cursor_sequence(const std::string& output) {
  const std::string mark = "\x1b[?25";
  const std::size_t at = output.rfind(mark);
  // A sequence cut off just before its last letter counts as none.
  if (at == std::string::npos || at + mark.size() >= output.size()) return '?';
  return output[at + mark.size()];
}

long answer_end_dialogue(PtySession& s) {
  using std::chrono::milliseconds;
  using std::chrono::steady_clock;
  const auto shown_or_gone = [&] {
    // State Z is a child that has ended but has not been collected yet, so a program that dies
    // early stops the wait at once.
    return s.output.find("Hit any key to return to system") != std::string::npos || child_state(s.pid) == 'Z';
  };
  const bool waits = pump_until(s, shown_or_gone, milliseconds(30000));
  if (!waits || child_state(s.pid) == 'Z') return 0;
  // Read before any key is typed, while the process still exists to be measured.
  const long peak = peak_resident_kib(s.pid);
  auto next_key = steady_clock::now();
  const auto limit = steady_clock::now() + milliseconds(10000);
  s.end = ChildEnd{};
  while (!child_ended(s.pid, s.end) && steady_clock::now() < limit) {
    if (steady_clock::now() >= next_key) {
      type_keys(s, "k");
      next_key = steady_clock::now() + milliseconds(100);
    }
    pump_once(s, 10);
  }
  return peak;
}
