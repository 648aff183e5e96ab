// Text on its way to a descriptor: gathered into large writes, never more
// than a bounded amount held, and the first failed write kept so the
// program can say so and stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct OutputSink {
  int fd = -1;       // -1: nothing is written, the text stays in `held` (tests)
  std::string held;  // not yet written
  int error = 0;     // errno of the first write that failed; then nothing more is written
  std::uint64_t written = 0;  // bytes written so far
};

inline constexpr std::size_t SINK_FLUSH_AT = 1 << 16;

OutputSink sink_to_fd(int fd);
OutputSink sink_to_text();

// Writes what is held; false once any write has failed.
bool sink_flush(OutputSink& sink);

inline void sink_put(OutputSink& sink, std::string_view text) {
  sink.held.append(text);
  if (sink.fd >= 0 && sink.held.size() >= SINK_FLUSH_AT) sink_flush(sink);
}

// Decimal digits of a value, appended: the hot paths format with this, not printf.
void append_number(std::string& text, std::uint64_t value);
