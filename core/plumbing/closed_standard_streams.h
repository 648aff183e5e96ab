// Descriptors 0, 1 and 2 that come closed, each given /dev/null before
// anything else is opened.
#pragma once

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

struct ClosedStandardStreams {
  bool closed[3] = {};  // which of standard input, output and error came closed
  int unfilled = -1;    // the one /dev/null could not be opened on, or -1
  int error = 0;        // and why
};

// Opens /dev/null (with these open flags) on each standard stream that is
// closed, lowest first: open() takes the lowest free number, so it lands
// there, and otherwise the first file the program opens would become a
// standard stream. Stops at the first that cannot be filled.
inline ClosedStandardStreams fill_closed_standard_streams(int open_flags) {
  ClosedStandardStreams streams;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    streams.closed[fd] = true;
    // The lower numbers are open by now, so this one is what open() takes.
    const int opened = open("/dev/null", open_flags);
    if (opened == fd) continue;
    streams.unfilled = fd;
    streams.error = opened < 0 ? errno : EBADF;
    if (opened >= 0) close(opened);
    break;
  }
  return streams;
}
