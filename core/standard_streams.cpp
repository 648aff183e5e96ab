#include "standard_streams.h"

#include "port_refusal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool open_closed_standard_streams(std::string* refusal) {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower numbers are open by now, so this one is what open() takes.
    const int opened = open("/dev/null", O_RDONLY);
    if (opened == fd) continue;
    *refusal = no_null_device_text(fd, opened < 0 ? errno : EBADF);
    if (opened >= 0) close(opened);
    return false;
  }
  return true;
}
