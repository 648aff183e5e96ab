// A whole buffer written to a descriptor: the programs' one write loop,
// for the console, the simulated port's fd 3 and framedecode's outputs.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <string_view>
#include <unistd.h>

// Runs a step of the loop as it is.
struct RunAsIs {
  template <typename Step>
  auto operator()(Step step) const {
    return step();
  }
};

// Writes until every byte is out. An interrupted write goes on; one that
// would block waits (poll) until fd can take more, as a blocking write
// would: the non-blocking flag belongs to the open file, which the program
// shares with whoever gave it the descriptor, so a slow reader is not a
// failure. Returns 0 once all is out, else the errno of the call that
// failed (EIO for a write that took nothing); `written`, when given, counts
// what went out. `around` runs each write and each wait and keeps errno as
// the step left it (the console lets the held-back signals in there). With
// RunAsIs only async-signal-safe calls are made, so a crash handler may
// use it.
template <typename Around = RunAsIs>
int write_whole(int fd, std::string_view bytes, std::uint64_t* written = nullptr, Around around = {}) {
  while (!bytes.empty()) {
    const ssize_t n = around([&] { return write(fd, bytes.data(), bytes.size()); });
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      if (written != nullptr) *written += static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) return EIO;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    const int ready = around([&] {
      pollfd room{fd, POLLOUT, 0};
      return poll(&room, 1, -1);
    });
    if (ready < 0 && errno != EINTR) return errno;
  }
  return 0;
}
