// The worked frame of 433425 kHz written out byte by byte as the loaders
// send it, independent of the load core, and the faults the decoder's
// tests do to it as real wiring or a broken loader would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// 433425 kHz, no shift: transmit N 541 A 50, receive N 515 A 2.
inline const Bytes WORKED_FRAME = {2, 0, 2, 0, 11, 9, 2, 0, 2, 0, 2, 0, 2, 0, 3, 1, 3, 1, 3, 1,
                                   10, 8, 11, 9, 2, 0, 3, 1, 3, 1, 2, 0, 2, 0, 11, 9, 2, 0, 4, 0};

inline Bytes with_byte(std::size_t index, std::uint8_t value) {
  Bytes b = WORKED_FRAME;
  b[index] = value;
  return b;
}

inline Bytes without(std::size_t index, std::size_t count) {
  Bytes b = WORKED_FRAME;
  b.erase(b.begin() + static_cast<long>(index), b.begin() + static_cast<long>(index + count));
  return b;
}
