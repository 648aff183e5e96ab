// The keyboard and the screen of the input side: raw mode and its restore
// (at the end, around a stop), reading keys, and where the echo goes.
#pragma once

#include "keys.h"
#include "output.h"

#include <optional>
#include <string_view>

// Keyboard: standard input is an interactive terminal. Stream: a file,
// a pipe or any other device.
enum class InputKind { keyboard, stream };

// Where the echo of the typing goes: through the console to standard output
// (a terminal), to the controlling terminal's screen (/dev/tty) when
// standard output is a stream, or nowhere when both sides are streams.
enum class EchoTarget { console, own_screen, nowhere };

inline constexpr std::string_view CURSOR_SHOW = "\x1b[?25h";
inline constexpr std::string_view CURSOR_HIDE = "\x1b[?25l";

// Decides the input kind. With the keyboard: raw mode at once (so keys
// typed ahead are kept, in order, unechoed), the cursor hidden. The
// signals held back since signals_start are let in only while the program
// waits for input; the terminal is restored before one ends or stops the
// program, and raw mode comes back when it goes on.
void terminal_start(OutputKind output_kind);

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
EchoTarget terminal_echo_target();
// The cursor is shown and hidden only where keys come from the keyboard.
bool terminal_has_cursor();

// The next key, waiting for it; nothing when standard input has ended.
std::optional<Key> terminal_next_key();
// Drops the keys waiting to be read.
void terminal_discard_keys();
// Waits a little (a terminating signal is still taken meanwhile).
void terminal_pause(int milliseconds);

// Writes to the controlling terminal's screen (EchoTarget::own_screen).
void terminal_write_screen(std::string_view bytes);

// Ends the program with status 0; exit() restores what terminal_start
// changed, as it does for any other exit().
[[noreturn]] void terminal_end_program();
