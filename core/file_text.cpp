/*
 * Gathers a file through one descriptor, block by block, into a string.
 */
#include "file_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string file_text(const char* path) {
  std::string text;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  for (;;) {
    const ssize_t n = read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop as end of file does, keeping earlier blocks.
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}
