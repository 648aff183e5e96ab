#include "output_sink.h"

#include "write_whole.h"

#include <charconv>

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
  // Non-blocking and full for now is a slow reader, not a gone one: waited for.
  sink.error = write_whole(sink.fd, sink.held, &sink.written);
  sink.held.clear();
  return sink.error == 0;
}

void append_number(std::string& text, std::uint64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  text.append(digits, result.ptr);
}
