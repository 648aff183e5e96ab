// The load frame for given lane words, built from the wiring rather than
// from the core: two lead-in clocks, 10 N bits and 7 A bits, most
// significant first, then the latch pulse. Values are taken modulo their
// field, as two's complement.
#pragma once

#include <cstdint>
#include <string>

inline std::string expected_frame(int tx_n, int rx_n, int tx_a, int rx_a) {
  std::string b{2, 0, 2, 0};
  auto field = [&b](unsigned tx, unsigned rx, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      const char d = static_cast<char>(((tx >> i) & 1) + 8 * ((rx >> i) & 1));
      b.push_back(static_cast<char>(d + 2));
      b.push_back(d);
    }
  };
  field(static_cast<unsigned>(tx_n), static_cast<unsigned>(rx_n), 10);
  field(static_cast<unsigned>(tx_a), static_cast<unsigned>(rx_a), 7);
  b.push_back(4);
  b.push_back(0);
  return b;
}
