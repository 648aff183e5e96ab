// Console numeric input: a prompt, one edited line, one number; and the two
// ways the console ends a program, the break and the fatal stop.
#pragma once

#include <string_view>

inline constexpr std::string_view MESSAGE_REDO = "Redo from start";
inline constexpr std::string_view MESSAGE_OVERFLOW = "Overflow";
inline constexpr std::string_view MESSAGE_TYPE_MISMATCH = "Type mismatch";
inline constexpr std::string_view MESSAGE_INPUT_PAST_END = "Input past end of file";
inline constexpr std::string_view MESSAGE_BREAK = "*Break*";
inline constexpr std::string_view MESSAGE_HIT_ANY_KEY = "Hit any key to return to system";

// Call once, after console_start_output: decides whether standard input is
// the keyboard or a stream and readies it. program_name is the module that
// a fatal report names.
void console_start_input(std::string_view program_name);

// Writes the prompt, lets the operator type and edit one line and returns
// its number; a bad line is answered with "Redo from start" and asked
// again. Does not return on a break or at the end of standard input.
float console_input_number(std::string_view prompt);

// Writes the fatal report: the message, then " in module <program> at
// address <location>", location naming the failing step. Then the end
// dialogue where it applies, and the program ends with status 0.
[[noreturn]] void console_fatal_stop(std::string_view message, std::string_view location);
