// synthset on a real terminal: an 80x25 tmux pane typed into with
// send-keys and read back row by row, with the cursor. After every run the
// terminal's settings are as they were and the cursor is visible.
#include "support/child_process.h"
#include "support/expected_frame.h"
#include "support/fatal_signals.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/target_program.h"
#include "support/tmux_pane.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Typed at a shell's prompt only by its short name in the pane's folder
// (pane_program): the checkout may lie at any depth, and a longer command
// would run over the prompt's row and move every row below it.
const std::string PROGRAM = SIM_DIR "/synthset";
const std::string SHIFT = "Shift (kHz)     ? ";
const std::string FREQUENCY = "Frequenza (kHz) ? ";
const int PROMPT_LENGTH = 18;

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

const std::vector<std::string> EXAMPLE_ROWS = {
    "Shift (kHz)     ? 0",
    "Frequenza (kHz) ? 433425",
    "Pll TX         433425",
    "CntN=          541          CntA=          50",
    "Pll RX         412025",
    "CntN=          515          CntA=          2",
    "Shift (kHz)     ?",
};

// The rows from the frequency's answer to the next prompt.
const std::vector<std::string> REPORT_ROWS(EXAMPLE_ROWS.begin() + 1, EXAMPLE_ROWS.end());

// Standard output of a run with output to a file: shift 0, frequency
// 433425, then 12 broken off at the next shift.
const std::string ONE_CYCLE_THEN_BREAK = "\a" + SHIFT + "0\r\n" + FREQUENCY + "433425\r\n" +
                                         "Pll TX         433425 \r\n"
                                         "CntN=          541          CntA=          50 \r\n"
                                         "Pll RX         412025 \r\n"
                                         "CntN=          515          CntA=          2 \r\n" +
                                         SHIFT + "12*Break*";

class SynthsetTerminal : public ::testing::Test {
 protected:
  TmuxPane pane;
  bool started = false;

  void start(const std::string& command = PROGRAM) {
    pane = start_pane(command);
    started = true;
  }
  void TearDown() override {
    if (started) stop_pane(pane);
  }
  std::vector<std::string> rows() { return screen_rows(pane); }
  std::string row(int r) { return rows()[static_cast<std::size_t>(r)]; }
  bool rows_are(const std::vector<std::string>& expected, int from = 0) {
    const auto now = rows();
    for (std::size_t i = 0; i < expected.size(); ++i)
      if (now[static_cast<std::size_t>(from) + i] != expected[i]) return false;
    return true;
  }
  void expect_rows(const std::vector<std::string>& expected, int from = 0) {
    if (wait_until([&] { return rows_are(expected, from); })) return;
    const auto now = rows();
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(expected[i], now[static_cast<std::size_t>(from) + i]) << "row " << from + static_cast<int>(i);
  }
  void expect_cursor(int x, int y) {
    if (wait_until([&] {
          const Cursor c = cursor(pane);
          return c.x == x && c.y == y;
        }))
      return;
    const Cursor c = cursor(pane);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
  void wait_prompt(int r, const std::string& prompt) { ASSERT_TRUE(wait_for_row(pane, r, trimmed(prompt))) << row(r); }
  // The program in a new pane, at its first prompt.
  void start_at_shift(const std::string& command = PROGRAM) {
    start(command);
    wait_prompt(0, SHIFT);
  }
  // An interactive shell in a new pane, at its first prompt.
  void start_shell(const std::string& shell) {
    pane = start_shell_pane(shell);
    started = true;
    ASSERT_TRUE(wait_for_row(pane, 0, "$")) << row(0);
  }
  // Typed at the shell's prompt: the program under sh, which leaves its
  // pid in "pid", with its port bytes in "port"; then its first prompt.
  void run_from_shell() {
    answer("sh -c 'echo $$ > pid; exec " + pane_program(pane, PROGRAM) + "' 3> port");
    wait_prompt(0, SHIFT);
  }
  // The pane ended before a table's next case starts another.
  void end_case() {
    stop_pane(pane);
    started = false;
  }
  // An answer as typed: the text, then Enter.
  void answer(const std::string& text) {
    send_text(pane, text);
    send_keys(pane, {"Enter"});
  }
  // At the first prompt: shift 0 answered, then typed at the frequency
  // prompt (on row 1).
  void at_frequency_typed(const std::string& typed) {
    answer("0");
    wait_prompt(1, FREQUENCY);
    send_text(pane, typed);
    expect_rows({FREQUENCY + typed}, 1);
  }
  // The last row below row from that reads text, once one does; -1 on time-out.
  int wait_for_row_below(int from, const std::string& text) {
    int found = -1;
    wait_until([&] {
      const auto now = rows();
      for (std::size_t r = static_cast<std::size_t>(from) + 1; r < now.size(); ++r)
        if (now[r] == text) found = static_cast<int>(r);
      return found > 0;
    });
    return found;
  }
  // The program has ended with this status, its terminal as it found it.
  void expect_ended(int status) {
    EXPECT_EQ(status, wait_for_exit(pane));
    EXPECT_FALSE(pane_file(pane, "before").empty());
    EXPECT_EQ(pane_file(pane, "before"), pane_file(pane, "after")) << "stty -g before and after";
    EXPECT_TRUE(cursor(pane).visible) << "cursor hidden after the end";
  }
  // The end dialogue on a row, then one key ends the program.
  void finish_end_dialogue(int r, const std::vector<std::string>& key) {
    ASSERT_TRUE(wait_for_row(pane, r, "Hit any key to return to system")) << row(r);
    EXPECT_TRUE(cursor(pane).visible) << "a key is awaited";
    // The dialogue drops what comes before its short pause is over, and
    // nothing on the screen tells when that is: the key again until it ends.
    for (int attempt = 0; attempt < 10; ++attempt) {
      send_keys(pane, key);
      if (wait_until([&] { return !pane_file(pane, "status").empty(); }, std::chrono::milliseconds(200))) break;
    }
    expect_ended(0);
  }
  // Ctrl+C, then the end dialogue on its row ends the program.
  void break_off(int dialogue_row, const std::vector<std::string>& key) {
    send_keys(pane, {"C-c"});
    finish_end_dialogue(dialogue_row, key);
  }
  pid_t program_pid() {
    wait_until([&] { return !pane_file(pane, "pid").empty(); });
    return static_cast<pid_t>(std::atoi(pane_file(pane, "pid").c_str()));
  }
};

TEST_F(SynthsetTerminal, ExampleScreenThenBreakAtTheNextShift) {
  start_at_shift();
  EXPECT_EQ(PROMPT_LENGTH, cursor(pane).x);
  EXPECT_TRUE(cursor(pane).visible);
  answer("0");
  wait_prompt(1, FREQUENCY);
  answer("433425");
  expect_rows(EXAMPLE_ROWS);
  expect_cursor(PROMPT_LENGTH, 6);
  EXPECT_EQ("", row(7));
  send_keys(pane, {"C-c"});
  expect_rows({"Shift (kHz)     ? *Break*", "Hit any key to return to system"}, 6);
  // A key that sends a sequence: none of it may reach the shell after the end.
  finish_end_dialogue(7, {"Down"});
  EXPECT_EQ("", row(8));
}

struct EditStep {
  const char* text;               // typed literally first, when not null
  std::vector<std::string> keys;  // then these keys
  std::string line;               // the row behind the prompt (trailing blanks cut)
  int cursor;                     // the edit cursor, 0-based
};

// The editing keys, one step at a time, each checked on the screen.
TEST_F(SynthsetTerminal, EditingKeys) {
  const EditStep steps[] = {
      {"12345", {}, "12345", 5},
      {nullptr, {"Left", "Left"}, "12345", 3},
      {"9", {}, "12395", 4},                        // overwrite
      {nullptr, {"IC"}, "12395", 4},                // Insert on
      {"7", {}, "123975", 5},                       // inserted
      {"6", {}, "1239765", 6},                      // still inserting
      {nullptr, {"Home"}, "1239765", 0},            // Home: insert off
      {"8", {}, "8239765", 1},                      // so this overwrites
      {nullptr, {"DC"}, "839765", 1},               // Delete under the cursor
      {nullptr, {"End"}, "839765", 6},
      {nullptr, {"DC"}, "839765", 6},               // Delete at the end: nothing
      {nullptr, {"BSpace"}, "83976", 5},
      {nullptr, {"Home", "BSpace"}, "3976", 0},     // Backspace at 0 deletes under the cursor
      {nullptr, {"Escape"}, "", 0},                 // erase the line
      {nullptr, {"BSpace"}, "", 0},                 // on an empty line: nothing
      {"ab cd  ef", {}, "ab cd  ef", 9},
      {nullptr, {"C-Left"}, "ab cd  ef", 7},
      {nullptr, {"C-Left"}, "ab cd  ef", 3},
      {nullptr, {"C-Left"}, "ab cd  ef", 0},
      {nullptr, {"C-Left"}, "ab cd  ef", 0},
      {nullptr, {"C-Right"}, "ab cd  ef", 3},
      {nullptr, {"C-Right"}, "ab cd  ef", 7},
      {nullptr, {"C-Right"}, "ab cd  ef", 9},
      {nullptr, {"Left", "Left", "Left", "Left", "C-End"}, "ab cd", 5},  // erase to the end
      {nullptr, {"Tab"}, "ab cd", 8},               // blanks to the next multiple of 8
      {"x", {}, "ab cd   x", 9},
      {nullptr, {"Right"}, "ab cd   x", 10},        // Right at the end types a blank
      {"y", {}, "ab cd   x y", 11},
      {nullptr, {"Up", "PPage", "F1", "F12"}, "ab cd   x y", 11},  // refused or nothing
      {"\x1b[99z", {}, "ab cd   x y", 11},        // a sequence nobody knows: refused whole
      {nullptr, {"Home", "IC", "Tab"}, "        ab cd   x y", 8},  // Tab with insert on
      {nullptr, {"Escape", "Tab"}, "", 8},          // Tab on an empty line: blanks
  };
  start_at_shift();
  for (const auto& s : steps) {
    SCOPED_TRACE(s.text ? std::string("typed ") + s.text : "keys " + s.keys.front());
    if (s.text) send_text(pane, s.text);
    if (!s.keys.empty()) send_keys(pane, s.keys);
    expect_rows({trimmed(SHIFT + s.line)});
    expect_cursor(PROMPT_LENGTH + s.cursor, 0);
  }
  // Enter with the cursor anywhere accepts the whole line.
  send_text(pane, "12");
  send_keys(pane, {"Home", "Enter"});
  expect_rows({SHIFT + "        12", trimmed(FREQUENCY)});
  break_off(2, {"q"});
}

// Word moves take digits as word characters, and only Ctrl makes an arrow
// one: Shift+Alt+Right is the plain move. Both answers are numbers with a
// blank inside, read as one number.
TEST_F(SynthsetTerminal, WordMovesOverNumbersAndOnlyWithCtrl) {
  start_at_shift();
  send_text(pane, "12 34");
  send_keys(pane, {"Home"});
  send_text(pane, "\x1b[1;4C");  // Shift+Alt+Right as xterm sends it
  expect_cursor(PROMPT_LENGTH + 1, 0);
  answer("9");
  wait_prompt(1, FREQUENCY);
  send_text(pane, "433 425");
  send_keys(pane, {"C-Left"});
  expect_cursor(PROMPT_LENGTH + 4, 1);
  answer("9");
  expect_rows({SHIFT + "19 34", FREQUENCY + "433 925", "Pll TX         431991",
               "CntN=          539          CntA=          63", "Pll RX         412525",
               "CntN=          515          CntA=          42", trimmed(SHIFT)});
  break_off(7, {"q"});
}

// ESC [ [ is a whole sequence (the Linux console's F1..F5 add A..E): the
// byte after it is a key of its own, here the Enter that accepts the line.
TEST_F(SynthsetTerminal, EnterAfterABareLinuxConsolePrefixAccepts) {
  start_at_shift();
  send_text(pane, "12");
  send_text(pane, "\x1b[[");
  send_keys(pane, {"Enter"});
  expect_rows({SHIFT + "12", trimmed(FREQUENCY)});
  break_off(2, {"q"});
}

// 255 characters over four rows; the 256th is refused and the line stays.
TEST_F(SynthsetTerminal, LongestLineRunsOverRows) {
  start_at_shift();
  const std::string line = std::string(250, '0') + "12345";
  send_text(pane, line + "9");
  const std::string on_screen = SHIFT + line;
  expect_rows({on_screen.substr(0, 80), on_screen.substr(80, 80), on_screen.substr(160, 80), on_screen.substr(240)});
  expect_cursor(static_cast<int>(on_screen.size()) - 240, 3);
  // Back across the row boundaries and an insert at the start: the rows
  // below follow.
  send_keys(pane, {"BSpace", "Home", "IC"});
  send_text(pane, "7");
  const std::string edited = SHIFT + "7" + line.substr(0, 254);
  expect_rows({edited.substr(0, 80), edited.substr(80, 80), edited.substr(160, 80), edited.substr(240)});
  expect_cursor(PROMPT_LENGTH + 1, 0);
  // Delete at the start: the tail moves back, the last cell is blanked.
  send_keys(pane, {"DC", "DC"});
  const std::string shorter = SHIFT + "7" + line.substr(2, 252);
  expect_rows({shorter.substr(0, 80), shorter.substr(80, 80), shorter.substr(160, 80), shorter.substr(240)});
  // Far beyond single precision: asked again.
  send_keys(pane, {"Enter"});
  expect_rows({"", "Overflow", "Redo from start", trimmed(SHIFT)}, 4);
  break_off(8, {"Enter"});
}

// Answers typed while the program is not reading (stopped here, as a busy
// program would be) are neither echoed nor lost, and come in order.
TEST_F(SynthsetTerminal, AnswersTypedAheadAreKeptInOrder) {
  start_at_shift();
  const pid_t pid = program_pid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGSTOP);
  answer("0");
  send_text(pane, "433425");
  send_keys(pane, {"Enter", "C-c"});
  wait_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(trimmed(SHIFT), row(0)) << "the terminal driver must not echo";
  kill(pid, SIGCONT);
  std::vector<std::string> expected = EXAMPLE_ROWS;
  expected.back() = SHIFT + "*Break*";
  expect_rows(expected);
  finish_end_dialogue(7, {"x"});
}

// Ctrl+C at the frequency prompt drops the shift; Ctrl+\ stands in for
// Ctrl+Break.
TEST_F(SynthsetTerminal, BreakAtEitherPrompt) {
  struct Case {
    std::vector<std::string> before;
    std::string typed;
    std::string break_key;
    std::string row;
    int at;
  } cases[] = {
      {{}, "12", "C-c", SHIFT + "12*Break*", 0},
      {{"0", "Enter"}, "4334", "C-c", FREQUENCY + "4334*Break*", 1},
      {{}, "", "C-\\", SHIFT + "*Break*", 0},
      {{"0", "Enter"}, "43", "C-\\", FREQUENCY + "43*Break*", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row + " by " + c.break_key);
    start_at_shift();
    if (!c.before.empty()) {
      send_text(pane, c.before[0]);
      send_keys(pane, {c.before[1]});
      wait_prompt(1, FREQUENCY);
    }
    if (!c.typed.empty()) send_text(pane, c.typed);
    // Home first: the break puts the mark behind the text wherever the cursor is.
    send_keys(pane, {"Home", c.break_key});
    expect_rows({c.row, "Hit any key to return to system"}, c.at);
    finish_end_dialogue(c.at + 1, {"F5"});
    end_case();
  }
}

TEST_F(SynthsetTerminal, FatalReportOnTheScreen) {
  start_at_shift();
  answer("-3E38");
  wait_prompt(1, FREQUENCY);
  answer("3E38");
  expect_rows({SHIFT + "-3E38", FREQUENCY + "3E38", "", "Overflow in module synthset at address 0001:0005", "",
               "Hit any key to return to system"});
  finish_end_dialogue(5, {"Escape"});
}

// The keyboard with standard output redirected to a file: the prompts and
// the report go to the file, the echo of the typing to the screen.
TEST_F(SynthsetTerminal, KeyboardWithOutputToAFile) {
  start(PROGRAM + " > out");
  // Nothing shows on the screen before the first echo: wait for the raw
  // mode instead, or the terminal driver would echo what is typed.
  ASSERT_TRUE(wait_for_raw_mode(pane));
  answer("0");
  send_text(pane, "4334");
  send_keys(pane, {"BSpace"});
  answer("425");
  send_text(pane, "12");
  send_keys(pane, {"C-c"});
  expect_ended(0);
  const auto screen = rows();
  EXPECT_EQ((std::vector<std::string>{"0", "433425", "12", ""}), std::vector<std::string>(screen.begin(), screen.begin() + 4));
  EXPECT_EQ(ONE_CYCLE_THEN_BREAK, pane_file(pane, "out"));
}

// A file of answers with the terminal as standard output: the echo is the
// screen, and the end of the file is a fatal stop with no end dialogue.
TEST_F(SynthsetTerminal, AnswersFromAFileOnTheScreen) {
  char path[] = "/tmp/synthset-answers-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const std::string answers = "0\r4334\b425\r";
  ASSERT_EQ(static_cast<ssize_t>(answers.size()), write(fd, answers.data(), answers.size()));
  close(fd);
  start(PROGRAM + " < " + path);
  std::vector<std::string> expected = EXAMPLE_ROWS;
  expected.push_back("Input past end of file in module synthset at address 0002:0002");
  expected.push_back("");
  expect_rows(expected);
  expect_ended(0);
  unlink(path);
}

// A signal from outside while a key is awaited: the terminal restored,
// then the program ends by that signal. A crash signal (sent here, as
// a fault would raise it) is restored from its handler.
// Every signal whose default action ends a process is one of them; sh
// restores nothing itself, so the settings after the end are the program's
// doing.
TEST_F(SynthsetTerminal, SignalsRestoreTheTerminal) {
  std::vector<int> signals = fatal_signals();
  signals.push_back(SIGSEGV);
  signals.push_back(SIGABRT);
  for (const int signal_number : signals) {
    SCOPED_TRACE(signal_name(signal_number));
    start_at_shift();
    send_text(pane, "12");
    expect_rows({SHIFT + "12"});
    kill(program_pid(), signal_number);
    expect_ended(128 + signal_number);
    end_case();
  }
}

// Under an interactive shell with job control: stopped at the frequency
// prompt with a few digits typed, by Ctrl+Z or by kill -TSTP (or by
// SIGSTOP, which the program cannot see coming), then brought back with
// fg. While it is stopped the terminal has the settings it had before the
// program ran (dash puts back nothing of its own, bash does). After fg the
// program has the terminal in raw mode again, shows the prompt and the line
// below the shell's lines with the cursor where it was, and the dialogue
// goes on: Left moves the cursor, Enter accepts, the load goes out. At the
// end the settings are as they were before.
TEST_F(SynthsetTerminal, StoppedAndBroughtBackWithFg) {
  struct Case {
    std::string shell;
    std::string how;
  } cases[] = {
      {"/bin/bash", "Ctrl+Z"},
      {"/bin/bash", "kill -TSTP"},
      {"/bin/bash", "kill -STOP"},
      {"/bin/dash", "Ctrl+Z"},
      {"/bin/dash", "kill -TSTP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell + ", " + c.how);
    start_shell(c.shell);
    answer("stty -g > before");
    ASSERT_TRUE(wait_for_row(pane, 1, "$")) << row(1);
    run_from_shell();
    at_frequency_typed("4334");
    if (c.how == "Ctrl+Z") {
      send_keys(pane, {"C-z"});
    } else {
      kill(program_pid(), c.how == "kill -TSTP" ? SIGTSTP : SIGSTOP);
    }
    auto stopped_row = [&] {
      const auto now = rows();
      for (std::size_t r = 2; r < now.size(); ++r)
        if (now[r].rfind("[1]", 0) == 0 && now[r].find("Stopped") != std::string::npos) return static_cast<int>(r);
      return -1;
    };
    ASSERT_TRUE(wait_until([&] { return stopped_row() > 0; })) << "no job stopped: " << row(2) << "|" << row(3);
    EXPECT_EQ(FREQUENCY + "4334", row(1)) << "the line stays on its row";
    EXPECT_TRUE(cursor(pane).visible) << "the cursor is left hidden for the shell";
    const int stopped_at = stopped_row();
    answer("stty -g > stopped; fg");
    // The shell echoes the job's command; the prompt and line come below it.
    const int redrawn = wait_for_row_below(stopped_at, FREQUENCY + "4334");
    ASSERT_GT(redrawn, 0) << "the line is not shown again after fg";
    EXPECT_EQ(pane_file(pane, "before"), pane_file(pane, "stopped")) << "the settings while stopped";
    expect_cursor(PROMPT_LENGTH + 4, redrawn);
    EXPECT_TRUE(cursor(pane).visible);
    send_keys(pane, {"Left", "Left"});
    expect_cursor(PROMPT_LENGTH + 2, redrawn);
    expect_rows({FREQUENCY + "4334"}, redrawn);
    answer("3425");
    expect_rows(REPORT_ROWS, redrawn);
    send_keys(pane, {"C-c"});
    ASSERT_TRUE(wait_for_row(pane, redrawn + 6, "Hit any key to return to system")) << row(redrawn + 6);
    // The dialogue drops keys that come early: the key again until the shell is back.
    for (int attempt = 0; attempt < 10 && row(redrawn + 7) != "$"; ++attempt) {
      send_keys(pane, {"q"});
      wait_until([&] { return row(redrawn + 7) == "$"; }, std::chrono::milliseconds(200));
    }
    ASSERT_EQ("$", row(redrawn + 7));
    answer("stty -g > after");
    ASSERT_TRUE(wait_until([&] { return !pane_file(pane, "after").empty(); }));
    EXPECT_EQ(pane_file(pane, "before"), pane_file(pane, "after")) << "the settings after the program";
    EXPECT_EQ(expected_frame(541, 515, 50, 2), pane_file(pane, "port"));
    end_case();
  }
}

// Started in the background under bash, the program stops before it has
// written anything (the screen is the shell's as it was), and begins when
// brought to the foreground.
TEST_F(SynthsetTerminal, StartedInTheBackgroundWaitsForFg) {
  start_shell("/bin/bash");
  const std::string typed = pane_program(pane, PROGRAM) + " 3> port &";
  answer(typed);
  ASSERT_TRUE(wait_until([&] { return row(1).rfind("[1] ", 0) == 0 && row(2) == "$"; })) << row(1);
  // bash tells of a job that stopped when it next shows its prompt.
  wait_until([] { return false; }, std::chrono::milliseconds(300));
  send_keys(pane, {"Enter"});
  ASSERT_TRUE(wait_until([&] { return row(3).rfind("[1]+  Stopped", 0) == 0 || row(4).rfind("[1]+  Stopped", 0) == 0; }))
      << row(3) << "|" << row(4);
  EXPECT_EQ("$ " + typed, row(0)) << "the screen was written to from the background";
  answer("fg");
  wait_prompt(0, SHIFT);
  answer("0");
  wait_prompt(1, FREQUENCY);
  answer("433425");
  expect_rows(EXAMPLE_ROWS);
  EXPECT_EQ(expected_frame(541, 515, 50, 2), pane_file(pane, "port"));
}

// With standard output a file, a stop and fg redraw the echo on the
// screen only: the file holds exactly what a run without the stop writes.
TEST_F(SynthsetTerminal, StoppedWithOutputToAFile) {
  start_shell("/bin/bash");
  answer(pane_program(pane, PROGRAM) + " > out");
  ASSERT_TRUE(wait_for_raw_mode(pane));
  answer("0");
  send_text(pane, "4334");
  ASSERT_TRUE(wait_for_row(pane, 2, "4334")) << row(2);
  send_keys(pane, {"C-z"});
  ASSERT_TRUE(wait_until([&] {
    for (const auto& r : rows())
      if (r.rfind("[1]+  Stopped", 0) == 0) return true;
    return false;
  }));
  answer("fg");
  ASSERT_TRUE(wait_for_raw_mode(pane));
  answer("25");
  send_text(pane, "12");
  send_keys(pane, {"C-c"});
  ASSERT_TRUE(wait_until([&] { return rows()[static_cast<std::size_t>(cursor(pane).y)] == "$"; }));
  EXPECT_EQ(ONE_CYCLE_THEN_BREAK, pane_file(pane, "out"));
}

// Holds a process still without its shell noticing, as a busy program
// would be: a ptrace stop is not a job-control stop, and keys and signals
// wait for the process meanwhile. False when this test may not trace it.
bool hold_still(pid_t pid) {
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return false;
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, __WALL) == pid;
}
void let_go(pid_t pid) { ptrace(PTRACE_DETACH, pid, nullptr, nullptr); }

// Keys typed while the program could not read them, then Ctrl+Z: the
// keys are neither dropped by the terminal at the suspend character nor
// left for the shell that takes the terminal over; after fg they are in
// the line.
TEST_F(SynthsetTerminal, KeysTypedBeforeCtrlZAreKept) {
  start_shell("/bin/bash");
  run_from_shell();
  at_frequency_typed("43");
  const pid_t pid = program_pid();
  if (!hold_still(pid)) GTEST_SKIP() << "cannot trace the program here (ptrace: " << std::strerror(errno) << ")";
  send_text(pane, "34");
  send_keys(pane, {"C-z"});
  wait_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(FREQUENCY + "43", row(1)) << "the program was not held";
  let_go(pid);
  int prompt_row = -1;
  ASSERT_TRUE(wait_until([&] {
    const auto now = rows();
    for (std::size_t r = 2; r + 1 < now.size(); ++r)
      if (now[r].rfind("[1]+  Stopped", 0) == 0) {
        // The shell's prompt follows its report (which may take two rows).
        for (std::size_t p = r + 1; p < now.size(); ++p)
          if (now[p].rfind("$", 0) == 0) {
            prompt_row = static_cast<int>(p);
            return true;
          }
      }
    return false;
  })) << "no job stopped";
  wait_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ("$", row(prompt_row)) << "the shell read keys typed for the program";
  send_keys(pane, {"C-u"});
  answer("fg");
  const int redrawn = wait_for_row_below(prompt_row, FREQUENCY + "4334");
  ASSERT_GT(redrawn, 0) << "the line after fg is not " << FREQUENCY + "4334" << ":\n" << [&] {
    std::string all;
    for (const auto& r : rows()) all += r + "\n";
    return all;
  }();
  answer("25");
  expect_rows({REPORT_ROWS[0], REPORT_ROWS[1]}, redrawn);
  EXPECT_EQ(expected_frame(541, 515, 50, 2), pane_file(pane, "port"));
}

// Under sh, which has no job control, SIGTSTP cannot stop the program
// (the kernel drops it), but the program has put the terminal back and
// takes it again all the same: the line shows again on the next row, and
// the dialogue goes on. (tmux starts its panes with
// SIGTTIN and SIGTTOU ignored, and so they stay.)
TEST_F(SynthsetTerminal, StopSignalsWithNoShellToStopFor) {
  start_at_shift();
  at_frequency_typed("43");
  const pid_t pid = program_pid();
  int row_now = 1;
  for (int i = 0; i < 2; ++i) {
    kill(pid, SIGTSTP);
    ++row_now;
    expect_rows({FREQUENCY + "43"}, row_now);
    expect_cursor(PROMPT_LENGTH + 2, row_now);
  }
  send_text(pane, "34");
  expect_rows({FREQUENCY + "4334"}, row_now);
  answer("25");
  expect_rows({REPORT_ROWS[0], REPORT_ROWS[1]}, row_now);
  break_off(row_now + 6, {"x"});
}

// The terminal goes away under the program (its window closed, the line
// dropped) while a key is awaited: the program ends as SIGHUP ends it, also
// where the hangup's signal does not reach it (a terminal it only has open)
// and in the end dialogue, rather than take the vanished terminal for the
// end of its input and end by exit, whose handlers could run on with no one
// left to end the program. A SIGHUP ignored at start stays ignored: the
// input has ended then, and so does the program.
TEST(SynthsetTerminalGone, EndsAsAHangupEnds) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;  // empty: the program leads a session on its controlling terminal
    bool break_first;               // Ctrl+C, so the end dialogue awaits its key
    bool by_hangup;                 // ended by SIGHUP; otherwise exit status 0
  } cases[] = {
      {"its controlling terminal", {}, false, true},
      {"a terminal it only has open", {PROGRAM}, false, true},
      {"in the end dialogue", {PROGRAM}, true, true},
      {"SIGHUP ignored at start", {"/bin/sh", "-c", "trap '' HUP; exec " + target_shell_command(PROGRAM)}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PtySession s = c.argv.empty() ? start_on_pty(PROGRAM) : start_command_on_open_pty(c.argv);
    bool waits = pump_until_output(s, SHIFT, std::chrono::milliseconds(10000));
    if (waits && c.break_first) {
      type_keys(s, "\x03");
      waits = pump_until_output(s, "Hit any key to return to system", std::chrono::milliseconds(10000));
    }
    EXPECT_TRUE(waits) << "no prompt: " << testing::PrintToString(s.output);
    close(s.master);
    s.master = -1;
    const ChildEnd end = wait_child(s.pid, std::chrono::milliseconds(10000));
    s.pid = -1;
    close_pty(s);
    ASSERT_TRUE(end.ended) << "still running 10 s after its terminal went away";
    if (c.by_hangup) {
      EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGHUP) << describe_status(end.status);
    } else {
      EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << describe_status(end.status);
    }
  }
}

// A program that outlives its terminal (here one that ignores SIGHUP) is
// ended with the pane all the same, and reaped: none is left running after
// a test, whether it passed or failed.
TEST(PaneStop, EndsAProgramThatOutlivesItsTerminal) {
  const TmuxPane pane = start_pane("sh -c \"trap '' HUP; exec sleep 600\"");
  ASSERT_TRUE(wait_until([&] { return !pane_file(pane, "pid").empty(); }));
  const auto pid = static_cast<pid_t>(std::atoi(pane_file(pane, "pid").c_str()));
  ASSERT_TRUE(wait_until([&] {
    const auto stat = process_stat(pid);
    return stat && read_file("/proc/" + std::to_string(pid) + "/comm") == "sleep\n";
  }));
  stop_pane(pane);
  const auto stat = process_stat(pid);
  EXPECT_FALSE(stat && stat->session == pane.leader) << "left in state " << stat->state;
}

}  // namespace
