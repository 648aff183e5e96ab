#include "child_process.h"

#include "scratch_files.h"
#include "target_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <sstream>
#include <string>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// A test writes to its children's pipes. A child that ends before it has
// read them (the very fault a test may be looking for) must make that
// write fail, for the test to report, not end the test process by SIGPIPE.
// The children themselves start with every signal at its default action.
const bool test_ignores_sigpipe = [] {
  std::signal(SIGPIPE, SIG_IGN);
  return true;
}();

struct Launch {
  int controlling_terminal = -1;
  bool own_group = false;
  const std::function<bool()>* setup = nullptr;
};

// Runs in the forked child: only async-signal-safe calls, but for setup.
[[noreturn]] void become(char* const* argv, const ChildFds& fds, const Launch& how) {
  const int controlling_terminal = how.controlling_terminal;
  const bool own_group = how.own_group;
  if (controlling_terminal >= 0) {
    setsid();
    ioctl(controlling_terminal, TIOCSCTTY, 0);
  } else if (own_group) {
    setpgid(0, 0);
  }
  // Moved out of the way first, so that dup2 onto 0..3 cannot overwrite a
  // descriptor still to be placed.
  const int wanted[4] = {fds.in, fds.out, fds.err, fds.port};
  int moved[4];
  for (int i = 0; i < 4; ++i) moved[i] = wanted[i] >= 0 ? fcntl(wanted[i], F_DUPFD, 10) : -1;
  for (int i = 0; i < 4; ++i) {
    if (moved[i] >= 0) {
      dup2(moved[i], i);
    } else {
      close(i);
    }
  }
  close_range(4, ~0U, 0);

  rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  if (how.setup != nullptr && !(*how.setup)()) _exit(126);
  execv(argv[0], argv);
  _exit(127);
}

pid_t start(const std::vector<std::string>& args, const ChildFds& fds, const Launch& how) {
  const std::vector<std::string> words = target_command(args);
  std::vector<char*> argv;
  for (const auto& a : words) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) become(argv.data(), fds, how);
  // Set from both sides, so that the group exists before anything is sent to it.
  if (how.own_group && how.controlling_terminal < 0) setpgid(pid, pid);
  return pid;
}

// SIGKILL to the process, and to its group when it leads one (a program on
// a terminal of its own, a job of a shell): what it started goes with it.
void kill_with_group(pid_t pid) {
  if (getpgid(pid) == pid) kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
}

// Kills and reaps every child of this process, and then the children those
// leave (which come back to this process, the subreaper), until none is
// left. The names of those that still ran go to standard error.
void end_every_child(const std::string& test_name) {
  const pid_t self = getpid();
  for (int round = 0; round < 1000; ++round) {
    const auto children = processes_where([&](const ProcessStat& p) { return p.parent == self; });
    if (children.empty()) return;
    for (const pid_t pid : children) {
      if (child_state(pid) != 'Z') {
        std::string name = read_file("/proc/" + std::to_string(pid) + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        std::fprintf(stderr, "%s left process %d (%s) running: killed\n", test_name.c_str(), static_cast<int>(pid),
                     name.c_str());
        kill_with_group(pid);
      }
      reap_child(pid);
    }
  }
}

class EndChildrenAtTestEnd : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& test) override {
    end_every_child(std::string(test.test_suite_name()) + "." + test.name());
  }
};

// Before main: the subreaper from the first process a test starts on, and
// the end of the children after each test.
const bool children_end_with_their_test = [] {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndChildrenAtTestEnd);
  return true;
}();

}  // namespace

pid_t start_child(const std::string& path, const ChildFds& fds, int controlling_terminal) {
  return start({path}, fds, Launch{controlling_terminal, false, nullptr});
}

pid_t start_command(const std::vector<std::string>& argv, const ChildFds& fds, bool own_process_group) {
  return start(argv, fds, Launch{-1, own_process_group, nullptr});
}

pid_t start_prepared(const std::string& path, const ChildFds& fds, const std::function<bool()>& setup) {
  return start({path}, fds, Launch{-1, false, &setup});
}

pid_t start_prepared(const std::vector<std::string>& argv, const ChildFds& fds, const std::function<bool()>& setup) {
  return start(argv, fds, Launch{-1, false, &setup});
}

int reap_child(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

int kill_and_reap(pid_t pid) {
  kill_with_group(pid);
  return reap_child(pid);
}

bool wait_stopped_or_ended(pid_t pid, std::chrono::milliseconds limit, ChildEnd& end) {
  const auto until = std::chrono::steady_clock::now() + limit;
  end = ChildEnd{};
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG | WUNTRACED);
    if (r == pid && WIFSTOPPED(status)) return true;
    if (r == pid) {
      end.ended = true;
      end.status = status;
      return false;
    }
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

bool child_ended(pid_t pid, ChildEnd& end) {
  int status = 0;
  rusage usage{};
  pid_t r;
  while ((r = wait4(pid, &status, WNOHANG, &usage)) < 0 && errno == EINTR) {
  }
  if (r != pid) return false;
  end.ended = true;
  end.status = status;
  end.peak_rss_kib = usage.ru_maxrss;
  return true;
}

ChildEnd wait_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  ChildEnd end;
  for (;;) {
    if (child_ended(pid, end)) break;
    if (std::chrono::steady_clock::now() - start > limit) {
      end.ended = false;
      end.status = kill_and_reap(pid);
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  end.waited = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  return end;
}

std::string describe_status(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}

long peak_resident_kib(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

char child_state(pid_t pid) {
  const auto stat = process_stat(pid);
  return stat ? stat->state : 0;
}

std::optional<ProcessStat> process_stat(pid_t pid) {
  const std::string all = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The fields follow the command name, which is in parentheses and may
  // hold blanks and parentheses of its own.
  const std::size_t close = all.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(all.substr(close + 1));
  ProcessStat stat;
  stat.pid = pid;
  if (!(fields >> stat.state >> stat.parent >> stat.group >> stat.session)) return std::nullopt;
  return stat;
}

std::vector<pid_t> processes_where(const std::function<bool(const ProcessStat&)>& keep) {
  std::vector<pid_t> found;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return found;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    const auto stat = process_stat(static_cast<pid_t>(pid));
    if (stat && keep(*stat)) found.push_back(stat->pid);
  }
  closedir(proc);
  return found;
}
