// The edit line: one answer being typed, and what the screen must be sent
// to show it. A pure function of (line, key) -> (line, bytes to draw): no
// I/O, so it can be tested and fuzzed without a terminal.
//
// Screen model. Cells are counted from column 0 of the row on which line
// entry starts; cell k is row k / 80, column k % 80. The line's character i
// stands in cell origin + i, origin being the column behind the prompt.
// Like the console, the editor never relies on the terminal's own wrap:
// after a character lands in column 79 the terminal's cursor waits there
// ("pending"), and the next character is preceded by CR LF.
#pragma once

#include "keys.h"

#include <cstddef>
#include <string_view>

inline constexpr std::size_t LINE_LIMIT = 255;
inline constexpr int SCREEN_WIDTH = 80;

struct EditLine {
  char text[LINE_LIMIT]{};
  std::size_t length = 0;
  std::size_t cursor = 0;
  bool insert = false;

  // What the screen shows in the line's cells (blanks where a longer line
  // was erased), and where the terminal's cursor stands.
  int origin = 0;
  char shown[LINE_LIMIT]{};
  std::size_t shown_length = 0;
  int screen_cell = 0;
  bool screen_pending = false;  // the cursor waits in column 79 of the row above screen_cell
  int bottom_row = 0;           // the lowest row the line has reached: rows down to it exist

  std::string_view view() const { return {text, length}; }
};

// The bytes of one key's redraw. Enough for the longest: every cell of a
// full line, a CR LF per row and the cursor moves.
struct Drawing {
  char bytes[1024];
  std::size_t length = 0;
  std::string_view view() const { return {bytes, length}; }
};

enum class EditOutcome { editing, accepted, broken };

struct EditResult {
  EditOutcome outcome;
  bool bell;  // a refused key or a character beyond the limit
};

// An empty line whose first character goes in column origin (0 to 80; at
// 80 the prompt has filled the row and the terminal's cursor is pending).
EditLine start_edit_line(int origin);

// Applies one key. On enter and break the cursor ends behind the text, in
// the state the console's column rule expects (pending after column 79).
EditResult edit_line_key(EditLine& line, Key key, Drawing& draw);

// Moves the cursor behind the text, as enter and break do, without a key:
// for a line cut off by the end of standard input.
void finish_edit_line(EditLine& line, Drawing& draw);

// Draws the whole line afresh with its first character in column origin,
// the cursor at its place: for a screen that no longer shows it (after a
// stop, on a new row).
void edit_line_redraw(EditLine& line, int origin, Drawing& draw);

// The console column the terminal's cursor stands in: 80 while pending.
int edit_line_screen_column(const EditLine& line);

// The glyph a byte of the line shows as: one cell each, so that the screen
// and the line stay in step; bytes outside printable ASCII show as '?'.
char edit_line_glyph(char c);
