/*
 * Starts a program with pipes on its descriptors, feeds it the given input and gathers its outputs
 * until all pipes have closed, then collects its exit status. One poll loop serves input and
 * outputs together, so a program that fills one output while another is being read does not stall.
 */
#include "run_program.h"

#include "child_process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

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
  Pipe in, out, err, port;
  ChildFds fds{in.r, out.w, err.w, -1};
  if (port_fd == PortFd::own_pipe) fds.port = port.w;
  if (port_fd == PortFd::shared_with_stdout) fds.port = out.w;
  // Closed before the program starts, so that even its first write finds no reader.
  if (reader == StdoutReader::closed) {
    close(out.r);
    out.r = -1;
  }
  std::vector<std::string> argv{path};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = start_command(argv, fds, false);
  // The child has its own copies by now. Were these kept open, the reads below would never reach
  // the end; a port pipe not given to the child ends at once for the same reason.
  for (int fd : {in.r, out.w, err.w, port.w}) close(fd);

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
    // An interrupted poll leaves every revents at zero, so the pass below does nothing and the
    // loop polls again.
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
        // A hangup without data also comes here: the read then returns 0 and the source is closed.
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
  const int status = reap_child(pid);
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}
