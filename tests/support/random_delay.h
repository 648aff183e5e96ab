// When a kill test sends its signal: at random, with fixed seeds.
#pragma once

#include <chrono>
#include <cmath>
#include <random>

// Log-uniform from 10 microseconds to max_us, so that the short delays,
// where a program starts and sends its first frame, are tried as often as
// the long ones.
inline std::chrono::microseconds random_delay(std::mt19937& rng, double max_us) {
  std::uniform_real_distribution<double> exponent(std::log(10.0), std::log(max_us));
  return std::chrono::microseconds(static_cast<long>(std::exp(exponent(rng))));
}
