// The echo of the typing. Where it goes is chosen once, when input starts,
// and line entry writes to it without asking where that is:
//   console     standard output is the terminal: the echo is console output
//               and its column is the console's;
//   own_screen  standard output is a stream and the keys come from a
//               terminal: the echo goes to that terminal's screen (/dev/tty),
//               with a column of its own, and standard output gets each
//               line as text once it is entered;
//   nowhere     neither side is a terminal: standard output gets each line.
#pragma once

#include "line_editor.h"
#include "screen_codes.h"

#include <string_view>

enum class EchoTarget { console, own_screen, nowhere };

struct Echo {
  EchoTarget target = EchoTarget::nowhere;
  bool cursor = false;  // shown and hidden only where keys come from the keyboard
  int screen_fd = -1;   // own_screen: the terminal's screen
  int column = 0;       // own_screen: the column on that screen
};

// The column a line entered now starts in.
int echo_column(const Echo& echo);

// The prompt, on standard output, then the cursor shown.
void echo_prompt(Echo& echo, std::string_view prompt);

// One key's redraw with the cursor then in column_after, the bell when it
// rang and, when line entry is over, the cursor hidden.
void echo_key(Echo& echo, std::string_view drawing, int column_after, bool bell, bool done);

// Before a stop: the finishing drawing (the cursor behind the whole line)
// and the row ended, so that what the shell writes goes below it.
void echo_leave_row(Echo& echo, std::string_view drawing, int column_after);

// After the continue, on the fresh row the shell has left the cursor on:
// the prompt where it shows and the whole line again, the cursor at its
// place and visible.
void echo_redraw_row(Echo& echo, std::string_view prompt, EditLine& line);

// Inside a ConsoleGather: the typed text on standard output, where the
// echo did not put it there, so that its row reads as the screen's does.
void echo_repeat_typing(const Echo& echo, std::string_view typed);

// Once an entered line's row has ended on standard output: the echo's row
// ends too, where the echo has a row of its own.
void echo_next_row(Echo& echo);

// Ahead of the program's last words: the echo's row ended unless nothing
// stands on it, where the echo has a row of its own.
void echo_close_row(Echo& echo);
