// One write of a whole buffer to a descriptor, as the console does it.
#pragma once

#include <cerrno>
#include <string_view>
#include <unistd.h>

// Writes until everything is out; an interrupted write goes on, a failed one
// is given up silently (a console write that fails is ignored). Only
// async-signal-safe calls, so a crash handler may use it too.
inline void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}
