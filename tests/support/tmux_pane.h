// A program in a real terminal: a pane of a private tmux server, typed
// into with send-keys and read back with capture-pane.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct TmuxPane {
  std::string socket;     // the private server's name (tmux -L)
  std::string directory;  // scratch files of the run: before, after, status, pid
  pid_t server = -1;      // the tmux server
  pid_t leader = -1;      // the pane's first process, which leads its session
};

// Starts an 80x25 pane running command under sh, wrapped so that the
// terminal's settings are saved (stty -g) before and after it and its exit
// status is kept; command's own pid lands in directory/pid.
TmuxPane start_pane(const std::string& command);
// Ends every process of the pane's session (the pane's shell, the program,
// whatever they started) with SIGKILL, whether or not it has ended by
// itself, then the server, and waits until all of them are gone: reaped
// here, or by whoever adopted them where this process is not their
// subreaper.
void stop_pane(const TmuxPane& pane);

// Starts an 80x25 pane running an interactive shell with job control
// (bash without startup files, or dash; prompt "$ ") in the pane's scratch
// directory; commands are then typed into it.
TmuxPane start_shell_pane(const std::string& shell);

// A short name for a program in the pane's directory (a link to it there):
// "./synthset" for .../sim/synthset. A command typed at the shell's prompt
// then fits on the prompt's row, wherever the program lies.
std::string pane_program(const TmuxPane& pane, const std::string& path);

// tmux send-keys: key names (Enter, C-c, Home, ...) or, literal, text.
void send_keys(const TmuxPane& pane, const std::vector<std::string>& keys);
void send_text(const TmuxPane& pane, const std::string& text);

// The 25 rows, trailing blanks cut.
std::vector<std::string> screen_rows(const TmuxPane& pane);
struct Cursor {
  int x, y;
  bool visible;
};
Cursor cursor(const TmuxPane& pane);

// Polls until the condition holds or the time is up; false on time-out.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

// Waits until a row reads exactly text; false on time-out.
bool wait_for_row(const TmuxPane& pane, int row, const std::string& text);

// Waits until the pane's terminal is out of canonical mode.
bool wait_for_raw_mode(const TmuxPane& pane);

// Read once the program has ended: empty until then.
std::string pane_file(const TmuxPane& pane, const std::string& name);
// Waits for the program to end; its shell exit status (128+n for signal n), or -1.
int wait_for_exit(const TmuxPane& pane);
