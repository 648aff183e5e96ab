#include "child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs in the forked child: only async-signal-safe calls.
[[noreturn]] void become(const std::string& path, const ChildFds& fds, int controlling_terminal) {
  if (controlling_terminal >= 0) {
    setsid();
    ioctl(controlling_terminal, TIOCSCTTY, 0);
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

  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), argv);
  _exit(127);
}

}  // namespace

pid_t start_child(const std::string& path, const ChildFds& fds, int controlling_terminal) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) become(path, fds, controlling_terminal);
  return pid;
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
      kill(pid, SIGKILL);
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      end.ended = false;
      end.status = status;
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
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

char child_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state follows the command name, which is in parentheses.
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() ? all[close + 2] : 0;
}
