#include "run_program.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

struct Pipe {
  int r = -1, w = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    r = fds[0];
    w = fds[1];
  }
};

}  // namespace

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const std::string& stdin_bytes, PortFd port_fd, StdoutReader reader) {
  // A program that ends before reading all of its input must not take
  // the test down with it.
  std::signal(SIGPIPE, SIG_IGN);
  Pipe in, out, err, port;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.r, 0);
  posix_spawn_file_actions_adddup2(&actions, out.w, 1);
  posix_spawn_file_actions_adddup2(&actions, err.w, 2);
  if (port_fd == PortFd::own_pipe) posix_spawn_file_actions_adddup2(&actions, port.w, 3);
  if (port_fd == PortFd::shared_with_stdout) posix_spawn_file_actions_adddup2(&actions, out.w, 3);
  if (port_fd == PortFd::closed) posix_spawn_file_actions_addclose(&actions, 3);

  std::vector<char*> argv{const_cast<char*>(path.c_str())};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // The child starts with the default SIGPIPE action, whatever this process does.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  if (reader == StdoutReader::closed) {
    close(out.r);
    out.r = -1;
  }
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  for (int fd : {in.r, out.w, err.w, port.w}) close(fd);
  if (rc != 0) {
    for (int fd : {in.w, out.r, err.r, port.r})
      if (fd >= 0) close(fd);
    throw std::runtime_error("cannot start " + path);
  }

  ProgramRun run;
  std::size_t written = 0;
  int in_fd = in.w;
  if (stdin_bytes.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  struct Source {
    int fd;
    std::string* into;
  } sources[] = {{out.r, &run.out}, {err.r, &run.err}, {port.r, &run.port}};
  for (;;) {
    pollfd fds[4];
    int count = 0;
    for (auto& s : sources)
      if (s.fd >= 0) fds[count++] = {s.fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (count == 0) break;
    if (poll(fds, static_cast<nfds_t>(count), -1) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t n = write(in_fd, stdin_bytes.data() + written, stdin_bytes.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 || written == stdin_bytes.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      for (auto& s : sources) {
        if (s.fd != fds[i].fd) continue;
        char buf[4096];
        const ssize_t n = read(s.fd, buf, sizeof buf);
        if (n > 0) {
          s.into->append(buf, static_cast<std::size_t>(n));
        } else {
          close(s.fd);
          s.fd = -1;
        }
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
