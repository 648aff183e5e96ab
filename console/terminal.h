// The keyboard and the screen of the input side: raw mode and its restore
// (at the end, around a stop), reading keys, and the echo's sink, chosen
// once at the start.
#pragma once

#include "echo.h"
#include "keys.h"
#include "output.h"

#include <optional>
#include <string_view>

// Keyboard: standard input is an interactive terminal. Stream: a file,
// a pipe or any other device.
enum class InputKind { keyboard, stream };

// Decides the input kind. With the keyboard: raw mode at once (so keys
// typed ahead are kept, in order, unechoed), the cursor hidden. The
// signals held back since signals_start are let in only while the program
// waits for input; the terminal is restored before one ends or stops the
// program, and raw mode comes back when it goes on. Returns where the echo
// of the typing goes: through the console to standard output (a terminal),
// to the controlling terminal's screen (/dev/tty) when standard output is a
// stream, or nowhere when both sides are streams.
Echo terminal_start(OutputKind output_kind);

// What stands on the row being edited, for a stop and the continue after
// it: leave moves the cursor behind it all and ends the row; redraw writes
// it all again, with the cursor where it was, on the fresh row the shell
// has left the cursor on. Either may be null.
struct ScreenRow {
  void (*leave)();
  void (*redraw)();
};
void terminal_set_screen_row(ScreenRow row);

InputKind terminal_input_kind();

// The next key, waiting for it; nothing when standard input has ended.
std::optional<Key> terminal_next_key();
// Drops the keys waiting to be read.
void terminal_discard_keys();
// Waits a little (a terminating signal is still taken meanwhile).
void terminal_pause(int milliseconds);

// Ends the program with status 0; exit() restores what terminal_start
// changed, as it does for any other exit().
[[noreturn]] void terminal_end_program();
