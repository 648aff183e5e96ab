/*
 * Gathers a file's text in blocks of up to 4096 bytes, reading at an offset it keeps itself.
 */
#include "file_text.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FileText fd_text(int fd) {
  FileText result;
  char block[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t n = pread(fd, block, sizeof block, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = errno;
      return result;
    }
    // Only a read of 0 bytes is the end; a short one just moves offset by what came.
    if (n == 0) return result;
    result.text.append(block, static_cast<std::size_t>(n));
    offset += n;
  }
}

FileText file_text(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    FileText result;
    result.error = errno;
    return result;
  }
  FileText result = fd_text(fd);
  close(fd);
  return result;
}
