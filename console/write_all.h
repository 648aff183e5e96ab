// One write of a whole buffer to a descriptor, as the console does it.
#pragma once

#include <cerrno>
#include <poll.h>
#include <string_view>
#include <unistd.h>

// Waits until fd can take more bytes: after EAGAIN from a descriptor that
// someone set non-blocking (the flag belongs to the open file, which the
// program shares with whoever gave it), a write must wait, not give up.
inline void wait_writable(int fd) {
  pollfd ready{fd, POLLOUT, 0};
  (void)poll(&ready, 1, -1);
}

// Writes until everything is out; an interrupted write goes on, one that
// would block waits, a failed one is given up silently (a console write
// that fails is ignored). Only async-signal-safe calls, so a crash handler
// may use it too.
inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      wait_writable(fd);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}
