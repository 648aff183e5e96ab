// A port that keeps what is written to it, for unit tests of the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

std::vector<std::uint8_t>& recorded_port_bytes();
// Where each frame began and ended: the number of bytes recorded by then.
std::vector<std::size_t>& recorded_frame_begins();
std::vector<std::size_t>& recorded_frame_ends();
