#include "input.h"

#include "line_editor.h"
#include "number_syntax.h"
#include "output.h"
#include "terminal.h"

#include <string>

namespace {

// The step of console_input_number that reads the line: where the end of
// standard input is met.
constexpr std::string_view LINE_ENTRY_ADDRESS = "0002:0002";
// The end dialogue's pause before it drops the keys that wait.
constexpr int END_DIALOGUE_PAUSE_MS = 150;

struct InputState {
  std::string program_name;
  int screen_column = 0;  // on the controlling terminal's screen, when the echo goes there
  // What stands on the row that awaits a key, for a stop and the continue
  // after it: the prompt and the line being edited, or the end dialogue.
  std::string_view prompt;
  EditLine* line = nullptr;
  bool in_end_dialogue = false;
};
InputState state;

// Before a stop: the cursor behind everything on the row, and the row
// ended, so that what the shell writes goes below it.
void leave_row() {
  if (state.line != nullptr) {
    EditLine behind = *state.line;
    Drawing draw;
    finish_edit_line(behind, draw);
    if (terminal_echo_target() == EchoTarget::console) {
      console_begin_gather();
      console_write_laid_out(draw.view(), edit_line_screen_column(behind));
      console_new_line();
      console_end_gather();
    } else if (terminal_echo_target() == EchoTarget::own_screen) {
      std::string bytes(draw.view());
      bytes += "\r\n";
      terminal_write_screen(bytes);
      state.screen_column = 0;
    }
  } else if (state.in_end_dialogue) {
    console_new_line();
  }
}

// After the continue, on the row where the shell has left the cursor: the
// prompt and the line again, the cursor where it was and visible.
void redraw_row() {
  if (state.line != nullptr) {
    Drawing draw;
    switch (terminal_echo_target()) {
      case EchoTarget::console:
        console_begin_gather();
        console_write_text(state.prompt);
        edit_line_redraw(*state.line, console_column(), draw);
        console_write_laid_out(draw.view(), edit_line_screen_column(*state.line));
        console_write_control(CURSOR_SHOW);
        console_end_gather();
        break;
      case EchoTarget::own_screen: {
        edit_line_redraw(*state.line, 0, draw);
        state.screen_column = edit_line_screen_column(*state.line);
        std::string bytes(draw.view());
        bytes += CURSOR_SHOW;
        terminal_write_screen(bytes);
        break;
      }
      case EchoTarget::nowhere:
        break;
    }
  } else if (state.in_end_dialogue) {
    console_begin_gather();
    console_write_text(MESSAGE_HIT_ANY_KEY);
    console_write_control(CURSOR_SHOW);
    console_end_gather();
  }
}

// Shows one key's redraw, with the bell when it rang and, when line entry
// is over, the cursor hidden: one write.
void show(const EditLine& line, const Drawing& draw, bool bell, bool done) {
  const bool hide = done && terminal_has_cursor();
  switch (terminal_echo_target()) {
    case EchoTarget::console:
      console_begin_gather();
      console_write_laid_out(draw.view(), edit_line_screen_column(line));
      if (bell) console_bell();
      if (hide) console_write_control(CURSOR_HIDE);
      console_end_gather();
      return;
    case EchoTarget::own_screen:
      state.screen_column = edit_line_screen_column(line);
      if (hide) {
        std::string bytes(draw.view());
        bytes += CURSOR_HIDE;
        terminal_write_screen(bytes);
      } else if (draw.length > 0) {
        terminal_write_screen(draw.view());
      }
      break;
    case EchoTarget::nowhere:
      break;
  }
  if (bell) console_bell();
}

void end_screen_row() {
  if (terminal_echo_target() != EchoTarget::own_screen || state.screen_column == 0) return;
  terminal_write_screen("\r\n");
  state.screen_column = 0;
}

// Only with the keyboard and a terminal: a prompt to press one key, so a
// window that closes with the program leaves its last screen readable.
void end_dialogue() {
  if (terminal_input_kind() != InputKind::keyboard || console_output_kind() != OutputKind::terminal) return;
  console_begin_gather();
  console_new_line();
  console_write_text(MESSAGE_HIT_ANY_KEY);
  console_write_control(CURSOR_SHOW);
  console_end_gather();
  state.in_end_dialogue = true;
  terminal_pause(END_DIALOGUE_PAUSE_MS);
  terminal_discard_keys();
  (void)terminal_next_key();
  terminal_discard_keys();  // whatever else that key sent
  state.in_end_dialogue = false;
  console_new_line();
}

[[noreturn]] void break_off(const EditLine& line) {
  terminal_discard_keys();
  console_begin_gather();
  // Where standard output does not show the echo, the typed text goes
  // ahead of the mark so that its row reads as the screen's does.
  if (terminal_echo_target() != EchoTarget::console) console_write_text(line.view());
  console_write_text(MESSAGE_BREAK);
  console_end_gather();
  end_screen_row();
  end_dialogue();
  terminal_end_program();
}

// Line entry: keys until Enter; a break or the end of input ends here.
std::string enter_line() {
  const EchoTarget echo = terminal_echo_target();
  const int origin = echo == EchoTarget::console      ? console_column()
                     : echo == EchoTarget::own_screen ? state.screen_column
                                                      : 0;
  EditLine line = start_edit_line(origin);
  for (;;) {
    Drawing draw;
    state.line = &line;
    const auto key = terminal_next_key();
    state.line = nullptr;
    if (!key) {
      finish_edit_line(line, draw);
      show(line, draw, false, true);
      end_screen_row();
      console_fatal_stop(MESSAGE_INPUT_PAST_END, LINE_ENTRY_ADDRESS);
    }
    const EditResult r = edit_line_key(line, *key, draw);
    show(line, draw, r.bell, r.outcome != EditOutcome::editing);
    if (r.outcome == EditOutcome::broken) break_off(line);
    if (r.outcome == EditOutcome::accepted) return std::string(line.view());
  }
}

void write_prompt(std::string_view prompt) {
  const bool cursor = terminal_has_cursor();
  console_begin_gather();
  console_write_text(prompt);
  if (cursor && terminal_echo_target() == EchoTarget::console) console_write_control(CURSOR_SHOW);
  console_end_gather();
  if (cursor && terminal_echo_target() == EchoTarget::own_screen) terminal_write_screen(CURSOR_SHOW);
}

void write_rejection(NumberVerdict verdict) {
  console_begin_gather();
  if (verdict == NumberVerdict::overflow || verdict == NumberVerdict::type_mismatch) {
    console_new_line();
    console_write_text(verdict == NumberVerdict::overflow ? MESSAGE_OVERFLOW : MESSAGE_TYPE_MISMATCH);
  }
  console_new_line();
  console_write_text(MESSAGE_REDO);
  console_new_line();
  console_end_gather();
}

}  // namespace

void console_start_input(std::string_view program_name) {
  state = InputState{};
  state.program_name = std::string(program_name);
  terminal_start(console_output_kind());
  terminal_set_screen_row({leave_row, redraw_row});
}

float console_input_number(std::string_view prompt) {
  for (;;) {
    write_prompt(prompt);
    state.prompt = prompt;
    const std::string text = enter_line();
    console_begin_gather();
    // Where the echo went elsewhere, standard output gets the answer now.
    if (terminal_echo_target() != EchoTarget::console) console_write_text(text);
    console_new_line();
    console_end_gather();
    if (terminal_echo_target() == EchoTarget::own_screen) {
      terminal_write_screen("\r\n");
      state.screen_column = 0;
    }
    const NumberAnswer answer = parse_number_line(text);
    if (answer.verdict == NumberVerdict::number) return answer.value;
    write_rejection(answer.verdict);
  }
}

void console_fatal_stop(std::string_view message, std::string_view location) {
  console_begin_gather();
  console_new_line();
  console_write_text(message);
  console_write_text(" in module ");
  console_write_text(state.program_name);
  console_write_text(" at address ");
  console_write_text(location);
  console_new_line();
  console_end_gather();
  end_screen_row();
  end_dialogue();
  terminal_end_program();
}
