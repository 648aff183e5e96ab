/*
 * Keeps every byte and frame boundary sent to the port in one record in memory, shared by the
 * backend's callbacks and the accessors a test reads it through. A test calls start_recording
 * first, which opens the port once and clears that record.
 */
#include "port_recorder.h"

#include "port.h"

namespace {

// What this backend keeps while it has the port.
struct RecordingPort {
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> frame_begins;
  std::vector<std::size_t> frame_ends;
};
RecordingPort recording;

std::string recording_port_name() { return "the recording port"; }
PortOpen recording_open(PortAttempt*) { return PortOpen::opened; }

int recording_write(std::uint8_t value) {
  recording.bytes.push_back(value);
  return 0;
}

int recording_begin_frame() {
  recording.frame_begins.push_back(recording.bytes.size());
  return 0;
}

// With an empty record, a 38-byte frame gives begin 0 and end 38, so end is one past its last
// byte.
int recording_end_frame() {
  recording.frame_ends.push_back(recording.bytes.size());
  return 0;
}

constexpr const PortBackend* RECORDING_BACKENDS[] = {&RECORDING_BACKEND};

}  // namespace

const PortBackend RECORDING_BACKEND = {.port_name = recording_port_name,
                                       .open = recording_open,
                                       .write = recording_write,
                                       .begin_frame = recording_begin_frame,
                                       .end_frame = recording_end_frame};

// The table of every test program that links the recorder.
std::span<const PortBackend* const> port_backends() { return RECORDING_BACKENDS; }

void start_recording() {
  static const bool opened = (open_load_port("recorder"), true);
  (void)opened;
  // Cleared after the open, so anything recorded while opening is dropped too.
  recording = RecordingPort{};
}

// A reference to the live record: later writes show in it, and start_recording empties it.
std::vector<std::uint8_t>& recorded_port_bytes() { return recording.bytes; }
std::vector<std::size_t>& recorded_frame_begins() { return recording.frame_begins; }
std::vector<std::size_t>& recorded_frame_ends() { return recording.frame_ends; }
