// A port that keeps what is written to it, for unit tests of the core.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::uint8_t>& recorded_port_bytes();
