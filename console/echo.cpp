/*
 * Sends the echo of line entry to one of three places, chosen by a switch on the target. Console
 * echo goes through the console output functions, which keep the column themselves. Own-screen
 * echo is written straight to its descriptor, so the column must be stored here after each drawing
 * and set back to 0 when the row ends. With no screen, drawings are dropped, while prompts and
 * bells still go to the console functions.
 */
#include "echo.h"

#include "output.h"
#include "write_whole.h"

#include <string>

namespace {

// The own screen gets each piece of the echo in one write; one that fails
// is ignored, as on the console.
void write_screen(const Echo& echo, std::string_view first, std::string_view second = {}) {
  std::string bytes(first);
  bytes += second;
  (void)write_whole(echo.screen_fd, bytes);
}

}  // namespace

int echo_column(const Echo& echo) {
  switch (echo.target) {
    case EchoTarget::console:
      return console_column();
    case EchoTarget::own_screen:
      return echo.column;
    case EchoTarget::nowhere:
      break;
  }
  return 0;
}

void echo_prompt(Echo& echo, std::string_view prompt) {
  {
    const ConsoleGather one_write;
    console_write_text(prompt);
    if (echo.cursor && echo.target == EchoTarget::console) console_write_control(CURSOR_SHOW);
  }
  if (echo.cursor && echo.target == EchoTarget::own_screen) write_screen(echo, CURSOR_SHOW);
}

void echo_key(Echo& echo, std::string_view drawing, int column_after, bool bell, bool done) {
  const bool hide = done && echo.cursor;
  switch (echo.target) {
    case EchoTarget::console: {
      // The bell and the cursor go with the drawing, in one write.
      const ConsoleGather one_write;
      console_write_laid_out(drawing, column_after);
      if (bell) console_bell();
      if (hide) console_write_control(CURSOR_HIDE);
      return;
    }
    case EchoTarget::own_screen:
      echo.column = column_after;
      // Hiding the cursor needs a write even when the drawing is empty; otherwise an empty drawing
      // costs no system call.
      if (hide) {
        write_screen(echo, drawing, CURSOR_HIDE);
      } else if (!drawing.empty()) {
        write_screen(echo, drawing);
      }
      break;
    case EchoTarget::nowhere:
      break;
  }
  // The console case has returned by now, so its bell does not ring twice.
  if (bell) console_bell();
}

void echo_leave_row(Echo& echo, std::string_view drawing, int column_after) {
  switch (echo.target) {
    case EchoTarget::console: {
      const ConsoleGather one_write;
      console_write_laid_out(drawing, column_after);
      console_new_line();
      break;
    }
    case EchoTarget::own_screen:
      write_screen(echo, drawing, ROW_END);
      echo.column = 0;
      break;
    case EchoTarget::nowhere:
      break;
  }
}

void echo_redraw_row(Echo& echo, std::string_view prompt, EditLine& line) {
  Drawing draw;
  switch (echo.target) {
    case EchoTarget::console: {
      const ConsoleGather one_write;
      console_write_text(prompt);
      // The prompt must be written first: console_column() then gives the column where the line
      // starts, and the redraw works from it.
      edit_line_redraw(line, console_column(), draw);
      console_write_laid_out(draw.view(), edit_line_screen_column(line));
      console_write_control(CURSOR_SHOW);
      break;
    }
    case EchoTarget::own_screen:
      // The prompt went to standard output: the line starts the row.
      edit_line_redraw(line, 0, draw);
      echo.column = edit_line_screen_column(line);
      write_screen(echo, draw.view(), CURSOR_SHOW);
      break;
    case EchoTarget::nowhere:
      break;
  }
}

void echo_repeat_typing(const Echo& echo, std::string_view typed) {
  if (echo.target != EchoTarget::console) console_write_text(typed);
}

void echo_next_row(Echo& echo) {
  if (echo.target != EchoTarget::own_screen) return;
  write_screen(echo, ROW_END);
  echo.column = 0;
}

void echo_close_row(Echo& echo) {
  // Only own-screen code changes the column, so other targets stay at 0 and write nothing. From
  // column 6, the first call ends the row and stores 0; a second call does nothing.
  if (echo.column != 0) echo_next_row(echo);
}
