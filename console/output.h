// Console output: print items with separators, and the column on which
// the print-zone and line-width rules rest. The number text is number_text.h.
#pragma once

#include <cstddef>
#include <string_view>

enum class PrintSeparator { comma, semicolon, end_of_line };

// Terminal: standard output is an interactive terminal. Stream: a file,
// a pipe or any other device.
enum class OutputKind { terminal, stream };

inline constexpr int CONSOLE_WIDTH = 80;
inline constexpr int PRINT_ZONE_WIDTH = 14;

// Where the console's bytes go; one call per console operation.
using ConsoleWriter = void (*)(const char* bytes, std::size_t length);

// Decides the output kind from standard output and sets the column to 0.
void console_start_output();
// The same with the kind and the destination given, for tests and for
// writers that want the bytes elsewhere.
void console_start_output(OutputKind kind, ConsoleWriter writer);

OutputKind console_output_kind();

void console_print_text(std::string_view text, PrintSeparator separator);
void console_print_number(float value, PrintSeparator separator);
void console_write_text(std::string_view text);
void console_new_line();
int console_column();
void console_clear_screen();
void console_bell();

// For operations made of several output steps: while a ConsoleGather
// lives, the bytes of every console call are gathered, and they leave in
// one write when it ends (or earlier, should more wait than its buffer
// holds). A gather inside another adds to the outer one, whose end sends
// them all.
struct ConsoleGather {
  ConsoleGather();
  ~ConsoleGather();
  ConsoleGather(const ConsoleGather&) = delete;
  ConsoleGather& operator=(const ConsoleGather&) = delete;
};
// Bytes that move nothing on the screen, such as showing or hiding the
// cursor; the column does not change.
void console_write_control(std::string_view bytes);
// Bytes that carry their own cursor moves (a redraw of the edit line);
// afterwards the cursor stands in column_after.
void console_write_laid_out(std::string_view bytes, int column_after);
