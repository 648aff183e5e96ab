// The number syntax of an answer line and its conversion to single
// precision. A pure function: no state, no allocation, no I/O.
#pragma once
#include <string_view>
enum class NumberVerdict { number, overflow, type_mismatch, invalid };
struct NumberAnswer {
  NumberVerdict verdict;
  float value;  // meaningful only when verdict == number
};
// Reads one accepted line (any bytes, any length) as one number.
NumberAnswer parse_number_line(std::string_view line);
