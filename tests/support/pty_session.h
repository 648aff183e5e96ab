// A program on a pseudo-terminal: its standard input, output and error on
// the slave side, the test at the master side typing keys and reading
// everything the program writes, as a terminal emulator would.
#pragma once

#include "child_process.h"

#include <chrono>
#include <functional>
#include <string>
#include <termios.h>
#include <vector>

struct PtySession {
  int master = -1;
  int slave = -1;  // kept open by the test too: its settings are read after the end
  pid_t pid = -1;
  termios settings_before{};  // the slave's settings before the program started
  std::string output;         // what the program wrote to the terminal
  std::string keys;           // typed but not yet taken by the terminal
  ChildEnd end;
};

// Opens an 80x25 terminal and starts path on it; port_fd becomes its fd 3,
// and out_fd, when given, its standard output instead of the terminal. With
// settings given, the terminal has them when the program starts, as a user's
// own stty would have left it; otherwise the pseudo-terminal's defaults.
PtySession start_on_pty(const std::string& path, int port_fd = -1, int out_fd = -1,
                        const termios* settings = nullptr);
// A command line (argv[0] the path) on a terminal that is open on its
// descriptors 0 to 2 but is not its controlling terminal, as for a program
// started through setsid or given another terminal: the kernel's hangup
// signal never reaches it. Its fd 3 is closed.
PtySession start_command_on_open_pty(const std::vector<std::string>& argv);

// Bytes as the terminal's other side gets what a program wrote: output
// processing stays on in raw mode, and the driver sends each line feed as
// CR LF.
std::string as_received(const std::string& written);

// Queues keys; pump moves them into the terminal as it takes them.
void type_keys(PtySession& s, const std::string& bytes);

// Moves what is ready both ways, waiting at most timeout_ms for something.
void pump_once(PtySession& s, int timeout_ms);
// Moves bytes both ways until done() holds (true) or limit passes (false).
bool pump_until(PtySession& s, const std::function<bool()>& done, std::chrono::milliseconds limit);
// The same until the output contains text.
bool pump_until_output(PtySession& s, const std::string& text, std::chrono::milliseconds limit);
// Keeps reading until the program has ended, then takes what is left; kills
// it with SIGKILL when limit passes. s.end tells how it ended.
void pump_until_exit(PtySession& s, std::chrono::milliseconds limit);

// The slave's settings now.
termios settings_now(const PtySession& s);
bool same_settings(const termios& a, const termios& b);

// The last cursor sequence in what a program wrote: 'h' shown, 'l' hidden,
// '?' none.
char last_cursor_sequence(const std::string& output);

// After a break the end dialogue waits for one key: typed again and again,
// as its pause drops what comes early, until the program has ended.
// Returns the program's peak size, read while it waits there (0 when it
// never got there).
long answer_end_dialogue(PtySession& s);

// Closes the terminal; kills the program first if it still runs.
void close_pty(PtySession& s);
