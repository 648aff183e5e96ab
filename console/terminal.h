// The keyboard and the screen of the input side: raw mode and its restore,
// the signals that end the program, reading keys, and where the echo goes.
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
// typed ahead are kept, in order, unechoed), the cursor hidden. In every
// case the terminating signals are held back except while the program
// waits for input, so a load frame is never cut short by one.
void terminal_start(OutputKind output_kind);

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
