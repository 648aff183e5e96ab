// Every byte the programs send to a terminal that is not a character to
// show: the cursor's moves, showing and hiding it, clearing the screen and
// the bell. They are those of the VT100 line that xterm and its kin, the
// Linux console, tmux, screen and rxvt all take the same way; none asks
// the terminal anything back, so no reply ever has to be read.
#pragma once

#include <string_view>

// The bell: a beep or a flash; the cursor stays.
inline constexpr char BELL = '\a';
// To column 0 of the same row.
inline constexpr char CARRIAGE_RETURN = '\r';
// Column 0 of the next row, CR and then LF (one row down in the same
// column; on the bottom row the screen scrolls up): how every row the
// programs write ends.
inline constexpr std::string_view ROW_END = "\r\n";
// One column left, never past column 0: the shortest move left for up to
// three columns.
inline constexpr char CURSOR_BACK_ONE = '\b';

// A cursor move of n places (1 when n is left out) is CSI n and a final
// letter: CSI 3 D is three columns left. It stops at the screen's edges and
// never scrolls.
inline constexpr std::string_view CSI = "\x1b[";
inline constexpr char CURSOR_UP = 'A';     // n rows up
inline constexpr char CURSOR_DOWN = 'B';   // n rows down
inline constexpr char CURSOR_RIGHT = 'C';  // n columns right
inline constexpr char CURSOR_LEFT = 'D';   // n columns left

// The cursor shown (while a key is awaited) and hidden (while the program
// works, and until the shell shows its own).
inline constexpr std::string_view CURSOR_SHOW = "\x1b[?25h";
inline constexpr std::string_view CURSOR_HIDE = "\x1b[?25l";

// The cursor to the top left corner, then the whole display erased, the
// bottom row too.
inline constexpr std::string_view CLEAR_SCREEN = "\x1b[H\x1b[2J";
