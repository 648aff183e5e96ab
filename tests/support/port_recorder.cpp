/*
 * Keeps the bytes written to the port in one list for the whole process, and marks where a frame
 * begins and ends by that list's size, so a frame is the bytes between its two marks.
 */
#include "port_recorder.h"

#include "port.h"

std::vector<std::uint8_t>& recorded_port_bytes() {
  static std::vector<std::uint8_t> bytes;
  return bytes;
}

void open_load_port(const char*) {}
void write_port_byte(std::uint8_t value) { recorded_port_bytes().push_back(value); }
std::vector<std::size_t>& recorded_frame_begins() {
  static std::vector<std::size_t> begins;
  return begins;
}

std::vector<std::size_t>& recorded_frame_ends() {
  static std::vector<std::size_t> ends;
  return ends;
}

void port_begin_frame() { recorded_frame_begins().push_back(recorded_port_bytes().size()); }
void port_end_frame() { recorded_frame_ends().push_back(recorded_port_bytes().size()); }
