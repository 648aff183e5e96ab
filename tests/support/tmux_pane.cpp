#include "tmux_pane.h"

#include "run_program.h"
#include "scratch_files.h"

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <stdexcept>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> pane_count{0};

std::string tmux(const TmuxPane& pane, std::vector<std::string> args) {
  args.insert(args.begin(), {"-L", pane.socket});
  return run_program("/usr/bin/tmux", args, "", PortFd::closed).out;
}

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

// A private server's name and a scratch directory, before the server starts.
TmuxPane new_pane() {
  TmuxPane pane;
  const int n = pane_count++;
  pane.socket = "synthset-test-" + std::to_string(getpid()) + "-" + std::to_string(n);
  char dir[] = "/tmp/synthset-pane-XXXXXX";
  if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp");
  pane.directory = dir;
  return pane;
}

}  // namespace

TmuxPane start_pane(const std::string& command) {
  TmuxPane pane = new_pane();
  const std::string d = pane.directory;
  const std::string script = "cd " + d + " && stty -g > before; sh -c " +
                             quoted("echo $$ > " + d + "/pid; exec " + command) + "; echo $? > " + d +
                             "/status.tmp; stty -g > after; mv status.tmp status; exec sleep 600";
  tmux(pane, {"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", script});
  return pane;
}

TmuxPane start_shell_pane(const std::string& shell) {
  TmuxPane pane = new_pane();
  std::vector<std::string> args{"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-c", pane.directory,
                                "env", "PS1=$ ", "HISTFILE=/dev/null", shell};
  if (shell.find("bash") != std::string::npos) args.insert(args.end(), {"--norc", "--noprofile"});
  args.push_back("-i");
  tmux(pane, args);
  return pane;
}

void stop_pane(const TmuxPane& pane) {
  tmux(pane, {"kill-server"});
  run_program("/bin/rm", {"-rf", pane.directory}, "", PortFd::closed);
}

void send_keys(const TmuxPane& pane, const std::vector<std::string>& keys) {
  std::vector<std::string> args{"send-keys", "-t", "0"};
  args.insert(args.end(), keys.begin(), keys.end());
  tmux(pane, args);
}

void send_text(const TmuxPane& pane, const std::string& text) {
  tmux(pane, {"send-keys", "-t", "0", "-l", "--", text});
}

std::vector<std::string> screen_rows(const TmuxPane& pane) {
  std::vector<std::string> rows;
  std::stringstream s(tmux(pane, {"capture-pane", "-p", "-t", "0"}));
  std::string row;
  while (std::getline(s, row)) {
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  rows.resize(25);
  return rows;
}

Cursor cursor(const TmuxPane& pane) {
  std::stringstream s(tmux(pane, {"display", "-p", "-t", "0", "#{cursor_x} #{cursor_y} #{cursor_flag}"}));
  Cursor c{-1, -1, false};
  int flag = 0;
  s >> c.x >> c.y >> flag;
  c.visible = flag == 1;
  return c;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool wait_for_row(const TmuxPane& pane, int row, const std::string& text) {
  return wait_until([&] { return screen_rows(pane)[static_cast<std::size_t>(row)] == text; });
}

std::string pane_file(const TmuxPane& pane, const std::string& name) {
  return read_file(pane.directory + "/" + name);
}

int wait_for_exit(const TmuxPane& pane) {
  if (!wait_until([&] { return !pane_file(pane, "status").empty(); })) return -1;
  return std::atoi(pane_file(pane, "status").c_str());
}

bool wait_for_raw_mode(const TmuxPane& pane) {
  std::string tty = tmux(pane, {"display", "-p", "-t", "0", "#{pane_tty}"});
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  return wait_until([&] {
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    termios t{};
    const bool raw = tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) == 0;
    close(fd);
    return raw;
  });
}
