// The decoded trace as text: one block per latch with both words and the
// frequencies they select, the troubles in write order, and a summary.
#pragma once

#include "trace_decode.h"

#include <string>

std::string format_report(const TraceDecode& decode);

// One trouble as a line of text, without its line end.
std::string describe_trouble(const Trouble& trouble);

// A frequency in kHz: digits, and ".5" where it has half a kHz.
std::string format_khz(double khz);
