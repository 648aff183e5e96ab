#include "output_sink.h"

#include <cerrno>
#include <charconv>
#include <poll.h>
#include <unistd.h>

OutputSink sink_to_fd(int fd) {
  OutputSink sink;
  sink.fd = fd;
  sink.held.reserve(2 * SINK_FLUSH_AT);
  return sink;
}

OutputSink sink_to_text() { return OutputSink{}; }

bool sink_flush(OutputSink& sink) {
  if (sink.fd < 0) return true;
  if (sink.error != 0) {
    sink.held.clear();
    return false;
  }
  std::string_view left = sink.held;
  while (!left.empty()) {
    const ssize_t n = write(sink.fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Non-blocking, and full for now: the reader is slow, not gone.
      pollfd writable{sink.fd, POLLOUT, 0};
      if (poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
    }
    if (n <= 0) {
      sink.error = n < 0 ? errno : EIO;
      break;
    }
    left.remove_prefix(static_cast<std::size_t>(n));
    sink.written += static_cast<std::uint64_t>(n);
  }
  sink.held.clear();
  return sink.error == 0;
}

void append_number(std::string& text, std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}
