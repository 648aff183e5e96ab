// framedecode's options in one table, which the parser and the help both
// read, in its order. The outputs' rows are made from their own table
// (OUTPUTS, outputs.h), so an output added there is asked for, and shown in
// the help, by the row that names it here.
#pragma once

#include "outputs.h"

#include <cstddef>
#include <span>
#include <string>

enum class OptionKind { diagram, output, title, lines, all, help, version };

struct OptionSpec {
  OptionKind kind;
  const char* name;                  // "--diagram"
  const char* short_name = nullptr;  // "-d"
  const char* value = nullptr;       // what follows it: "FILE"; null for an option that stands alone
  std::string (*help)() = nullptr;   // its line in the help; a '\n' begins another under it
  std::size_t output = OUTPUT_COUNT;  // of an output: its row in OUTPUTS
};

std::span<const OptionSpec> framedecode_options();

// The help, from the table: the usage line, what the program does, the
// trace, every option, where an output goes and the exit status. twins:
// the folder of the simulated loaders that write a trace.
std::string framedecode_usage(const std::string& twins);
