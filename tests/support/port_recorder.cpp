#include "port_recorder.h"

#include "port.h"

std::vector<std::uint8_t>& recorded_port_bytes() {
  static std::vector<std::uint8_t> bytes;
  return bytes;
}

void open_load_port(const char*) {}
void write_port_byte(std::uint8_t value) { recorded_port_bytes().push_back(value); }
void port_begin_frame() {}
void port_end_frame() {}
