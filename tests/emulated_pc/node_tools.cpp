// Tools for the emulated PC's device-node and lock cases, as one static
// program.
//
//   node_tools watch PATH LOG   notes every open, read and write of the node
//                               at PATH (the node itself, whatever name leads
//                               to it) as lines of LOG, which it creates once
//                               the watch is in place; ends on SIGTERM.
//   node_tools swap A B         exchanges the names A and B (renameat2,
//                               RENAME_EXCHANGE: never a moment with neither)
//                               as fast as it can, until SIGTERM.
//   node_tools squat NAME       binds and listens on NAME in the abstract
//                               namespace of local sockets, until SIGTERM.
//   node_tools hold PATH        opens PATH for reading and takes an flock on
//                               it, until SIGTERM; exits 1 when it cannot.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <cstddef>
#include <string>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t stop = 0;
void on_term(int) { stop = 1; }

int watch(const char* path, const char* log_path) {
  const int in = inotify_init1(IN_CLOEXEC);
  if (in < 0 || inotify_add_watch(in, path, IN_OPEN | IN_ACCESS | IN_MODIFY | IN_CLOSE_WRITE) < 0) {
    std::fprintf(stderr, "node_tools: cannot watch %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  const int log = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    std::fprintf(stderr, "node_tools: cannot make %s: %s\n", log_path, std::strerror(errno));
    return 1;
  }
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    // Asked to end: what the kernel has queued by now is read first.
    pollfd ready{in, POLLIN, 0};
    const int polled = poll(&ready, 1, stop ? 0 : 100);
    if (polled < 0 && errno != EINTR) return 1;
    if (polled <= 0) {
      if (stop) return 0;
      continue;
    }
    const ssize_t n = read(in, buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return 1;
    }
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      std::string line;
      if (event->mask & IN_OPEN) line += "open ";
      if (event->mask & IN_ACCESS) line += "read ";
      if (event->mask & IN_MODIFY) line += "write ";
      if (event->mask & IN_CLOSE_WRITE) line += "closed-after-opened-for-writing ";
      if (!line.empty()) {
        line.back() = '\n';
        if (write(log, line.data(), line.size()) < 0) return 1;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return 0;
}

int swap(const char* a, const char* b) {
  while (!stop) {
    if (renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) != 0) {
      std::fprintf(stderr, "node_tools: cannot exchange %s and %s: %s\n", a, b, std::strerror(errno));
      return 1;
    }
  }
  return 0;
}

void wait_for_term() {
  while (!stop) pause();
}

int squat(const char* name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::size_t length = std::strlen(name);
  if (length + 1 >= sizeof address.sun_path) return 2;
  std::memcpy(address.sun_path + 1, name, length);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length)) != 0 ||
      listen(fd, 1) != 0) {
    std::fprintf(stderr, "node_tools: cannot bind @%s: %s\n", name, std::strerror(errno));
    return 1;
  }
  wait_for_term();
  return 0;
}

int hold(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) {
    std::fprintf(stderr, "node_tools: cannot hold %s: %s\n", path, std::strerror(errno));
    return 1;
  }
  wait_for_term();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  struct sigaction term{};
  term.sa_handler = on_term;
  sigaction(SIGTERM, &term, nullptr);
  if (argc == 4 && std::strcmp(argv[1], "watch") == 0) return watch(argv[2], argv[3]);
  if (argc == 4 && std::strcmp(argv[1], "swap") == 0) return swap(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "squat") == 0) return squat(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return hold(argv[2]);
  std::fprintf(stderr, "usage: node_tools watch PATH LOG | swap A B | squat NAME | hold PATH\n");
  return 2;
}
