#include "tmux_pane.h"

#include "child_process.h"
#include "run_program.h"
#include "scratch_files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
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

// The server and the pane's first process, once the session is there.
void learn_processes(TmuxPane& pane) {
  std::stringstream s(tmux(pane, {"display", "-p", "-t", "0", "#{pid} #{pane_pid}"}));
  s >> pane.server >> pane.leader;
}

// Whether pid is still there and has not ended: a zombie has ended.
bool still_running(pid_t pid, pid_t session) {
  const auto stat = process_stat(pid);
  return stat && stat->state != 'Z' && (session < 0 || stat->session == session);
}

// SIGKILL to every process of the session until none is left running;
// those it has found, to be reaped.
std::vector<pid_t> end_session(pid_t session) {
  std::vector<pid_t> found;
  if (session <= 0) return found;
  wait_until([&] {
    const auto left = processes_where([&](const ProcessStat& p) { return p.session == session && p.state != 'Z'; });
    for (const pid_t pid : left) {
      kill(pid, SIGKILL);
      found.push_back(pid);
    }
    return left.empty();
  }, std::chrono::milliseconds(30000));
  return found;
}

// Once their parents are gone too, the processes of the session come back
// to this process, the subreaper, and are reaped here.
void reap_session(pid_t session, const std::vector<pid_t>& found) {
  wait_until([&] {
    bool all_gone = true;
    for (const pid_t pid : found) {
      int status = 0;
      waitpid(pid, &status, WNOHANG);
      // A zombie left to another parent is that parent's to reap.
      const auto stat = process_stat(pid);
      if (stat && stat->session == session && (stat->state != 'Z' || stat->parent == getpid())) all_gone = false;
    }
    return all_gone;
  }, std::chrono::milliseconds(30000));
}

// After kill-server: the server gone, with SIGKILL if it does not go by
// itself. It is this process's child when this process is the subreaper of
// what it starts (see child_process.h), and then reaped here; otherwise
// whoever adopted it reaps it, and it is enough that it has ended.
void end_server(pid_t server) {
  if (server <= 0) return;
  const auto gone = [&] {
    int status = 0;
    return waitpid(server, &status, WNOHANG) == server || !still_running(server, -1);
  };
  if (wait_until(gone)) return;
  kill(server, SIGKILL);
  wait_until(gone, std::chrono::milliseconds(30000));
}

}  // namespace

TmuxPane start_pane(const std::string& command) {
  TmuxPane pane = new_pane();
  const std::string d = pane.directory;
  const std::string script = "cd " + d + " && stty -g > before; sh -c " +
                             quoted("echo $$ > " + d + "/pid; exec " + command) + "; echo $? > " + d +
                             "/status.tmp; stty -g > after; mv status.tmp status; exec sleep 600";
  tmux(pane, {"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "sh", "-c", script});
  learn_processes(pane);
  return pane;
}

TmuxPane start_shell_pane(const std::string& shell) {
  TmuxPane pane = new_pane();
  std::vector<std::string> args{"-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "25", "-c", pane.directory,
                                "env", "PS1=$ ", "HISTFILE=/dev/null", shell};
  if (shell.find("bash") != std::string::npos) args.insert(args.end(), {"--norc", "--noprofile"});
  args.push_back("-i");
  tmux(pane, args);
  learn_processes(pane);
  return pane;
}

// The pane's processes first, so that none is left to outlive its
// terminal (a program that misses the hangup would run on with no one to
// end it); then the server.
void stop_pane(const TmuxPane& pane) {
  const std::vector<pid_t> ended = end_session(pane.leader);
  tmux(pane, {"kill-server"});
  end_server(pane.server);
  reap_session(pane.leader, ended);
  std::error_code ignored;
  std::filesystem::remove_all(pane.directory, ignored);
}

std::string pane_program(const TmuxPane& pane, const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  std::filesystem::create_symlink(std::filesystem::absolute(path), pane.directory + "/" + name);
  return "./" + name;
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
