#include "input.h"

#include "echo.h"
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
  Echo echo;  // chosen when input starts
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
    echo_leave_row(state.echo, draw.view(), edit_line_screen_column(behind));
  } else if (state.in_end_dialogue) {
    console_new_line();
  }
}

// After the continue, on the row where the shell has left the cursor: the
// prompt and the line again, the cursor where it was and visible.
void redraw_row() {
  if (state.line != nullptr) {
    echo_redraw_row(state.echo, state.prompt, *state.line);
  } else if (state.in_end_dialogue) {
    const ConsoleGather one_write;
    console_write_text(MESSAGE_HIT_ANY_KEY);
    console_write_control(CURSOR_SHOW);
  }
}

// Only with the keyboard and a terminal: a prompt to press one key, so a
// window that closes with the program leaves its last screen readable.
void end_dialogue() {
  if (terminal_input_kind() != InputKind::keyboard || console_output_kind() != OutputKind::terminal) return;
  {
    const ConsoleGather one_write;
    console_new_line();
    console_write_text(MESSAGE_HIT_ANY_KEY);
    console_write_control(CURSOR_SHOW);
  }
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
  {
    const ConsoleGather one_write;
    echo_repeat_typing(state.echo, line.view());
    console_write_text(MESSAGE_BREAK);
  }
  echo_close_row(state.echo);
  end_dialogue();
  terminal_end_program();
}

// Line entry: keys until Enter; a break or the end of input ends here.
std::string enter_line() {
  EditLine line = start_edit_line(echo_column(state.echo));
  for (;;) {
    Drawing draw;
    state.line = &line;
    const auto key = terminal_next_key();
    state.line = nullptr;
    if (!key) {
      finish_edit_line(line, draw);
      echo_key(state.echo, draw.view(), edit_line_screen_column(line), false, true);
      echo_close_row(state.echo);
      console_fatal_stop(MESSAGE_INPUT_PAST_END, LINE_ENTRY_ADDRESS);
    }
    const EditResult r = edit_line_key(line, *key, draw);
    echo_key(state.echo, draw.view(), edit_line_screen_column(line), r.bell, r.outcome != EditOutcome::editing);
    if (r.outcome == EditOutcome::broken) break_off(line);
    if (r.outcome == EditOutcome::accepted) return std::string(line.view());
  }
}

void write_rejection(NumberVerdict verdict) {
  const ConsoleGather one_write;
  if (verdict == NumberVerdict::overflow || verdict == NumberVerdict::type_mismatch) {
    console_new_line();
    console_write_text(verdict == NumberVerdict::overflow ? MESSAGE_OVERFLOW : MESSAGE_TYPE_MISMATCH);
  }
  console_new_line();
  console_write_text(MESSAGE_REDO);
  console_new_line();
}

}  // namespace

void console_start_input(std::string_view program_name) {
  state = InputState{};
  state.program_name = std::string(program_name);
  state.echo = terminal_start(console_output_kind());
  terminal_set_screen_row({leave_row, redraw_row});
}

float console_input_number(std::string_view prompt) {
  for (;;) {
    echo_prompt(state.echo, prompt);
    state.prompt = prompt;
    const std::string text = enter_line();
    {
      const ConsoleGather one_write;
      echo_repeat_typing(state.echo, text);
      console_new_line();
    }
    echo_next_row(state.echo);
    const NumberAnswer answer = parse_number_line(text);
    if (answer.verdict == NumberVerdict::number) return answer.value;
    write_rejection(answer.verdict);
  }
}

void console_fatal_stop(std::string_view message, std::string_view location) {
  {
    const ConsoleGather one_write;
    console_new_line();
    console_write_text(message);
    console_write_text(" in module ");
    console_write_text(state.program_name);
    console_write_text(" at address ");
    console_write_text(location);
    console_new_line();
  }
  echo_close_row(state.echo);
  end_dialogue();
  terminal_end_program();
}
