// synthset with its keys from a terminal: what a break leaves on it, for
// the screen, for whoever reads the terminal next and for its settings;
// mostly with standard output a file, where the echo has a screen row of
// its own.
#include "support/byte_compare.h"
#include "support/child_process.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/synthset_texts.h"
#include "support/target_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

const std::string PROGRAM = SIM_DIR "/synthset";

// synthset on a fresh terminal, its standard output a scratch file.
PtySession start_with_output_to_a_file() {
  const int out = open_unnamed_file();
  PtySession s = start_on_pty(PROGRAM, -1, out);
  close(out);
  // Keys typed before the first prompt would meet the terminal's own echo.
  pump_until_output(s, CURSOR_SHOWN, milliseconds(10000));
  return s;
}

// Every byte still waiting in the terminal for its next reader, the shell
// that takes it back say: read raw, so that a line not ended counts too.
std::string left_for_the_next_reader(const PtySession& s) {
  termios raw = settings_now(s);
  cfmakeraw(&raw);
  tcsetattr(s.slave, TCSANOW, &raw);
  const int flags = fcntl(s.slave, F_GETFL);
  fcntl(s.slave, F_SETFL, flags | O_NONBLOCK);
  std::string left;
  char block[4096];
  // The terminal hands on what it holds in pieces: read until it stays quiet.
  pollfd p{s.slave, POLLIN, 0};
  while (poll(&p, 1, 300) > 0) {
    const ssize_t n = read(s.slave, block, sizeof block);
    if (n <= 0) break;
    left.append(block, static_cast<std::size_t>(n));
  }
  fcntl(s.slave, F_SETFL, flags);
  return left;
}

std::string without_cursor_sequences(std::string text) {
  for (const std::string& seq : {CURSOR_SHOWN, CURSOR_HIDDEN})
    for (std::size_t at; (at = text.find(seq)) != std::string::npos;) text.erase(at, seq.size());
  return text;
}

// Keys typed after the break key, still waiting in the terminal when the
// program takes it, are dropped with it: none reaches the shell. They are
// typed while the program is stopped, so that more wait than one read takes.
TEST(SynthsetKeyboard, ABreakWithOutputToAFileLeavesNoKeysForTheNextReader) {
  PtySession s = start_with_output_to_a_file();
  type_keys(s, "12");
  if (!pump_until_output(s, "12", milliseconds(10000))) {
    close_pty(s);
    FAIL() << "no echo of the typing: " << testing::PrintToString(s.output);
  }
  kill(s.pid, SIGSTOP);
  ChildEnd end;
  ASSERT_TRUE(wait_stopped_or_ended(s.pid, milliseconds(10000), end)) << "it did not stop";
  type_keys(s, "\x03" + std::string(20000, '7'));
  pump_until(s, [&] { return s.keys.empty(); }, milliseconds(2000));
  const std::size_t not_taken = s.keys.size();
  s.keys.clear();
  kill(s.pid, SIGCONT);
  pump_until_exit(s, milliseconds(10000));
  const std::string left = left_for_the_next_reader(s);
  close_pty(s);
  EXPECT_LT(not_taken, 10000u) << "the terminal took too few of the keys to show anything";
  EXPECT_TRUE(s.end.ended && WIFEXITED(s.end.status) && WEXITSTATUS(s.end.status) == 0)
      << describe_status(s.end.status);
  EXPECT_EQ(left.size(), 0u) << "left for the next reader: " << left.size() << " bytes";
}

// The echo's row ends before the program's last words only when something
// stands on it: a break at an empty answer adds nothing to the screen.
TEST(SynthsetKeyboard, ABreakEndsTheEchoRowOnlyWhenSomethingStandsOnIt) {
  struct Case {
    std::string typed;   // at the frequency prompt, before the break
    std::string screen;  // the terminal from the first answer on, cursor sequences left out
  };
  const Case cases[] = {
      {"", "0" + CRLF},
      {"12", "0" + CRLF + "12" + CRLF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("typed [" + c.typed + "]");
    PtySession s = start_with_output_to_a_file();
    type_keys(s, "0\r");
    // The second prompt shows the cursor again.
    const bool asked = pump_until(s, [&] { return occurrences(s.output, CURSOR_SHOWN) >= 2; }, milliseconds(10000));
    type_keys(s, c.typed);
    if (!c.typed.empty()) pump_until_output(s, c.typed, milliseconds(10000));
    type_keys(s, "\x03");
    pump_until_exit(s, milliseconds(10000));
    close_pty(s);
    ASSERT_TRUE(asked) << testing::PrintToString(s.output);
    const std::string screen = without_cursor_sequences(s.output);
    EXPECT_EQ(screen.substr(std::min(screen.find('0'), screen.size())), as_received(c.screen))
        << testing::PrintToString(s.output);
  }
}

// The settings put back are the terminal's own as the program found them,
// not a terminal's defaults: the user's stty choices come back too.
TEST(SynthsetKeyboard, TheUsersOwnTerminalSettingsComeBack) {
  termios defaults{};
  {
    PtySession probe = start_on_pty("/bin/true");
    defaults = probe.settings_before;
    pump_until_exit(probe, milliseconds(10000));
    close_pty(probe);
  }
  struct Case {
    const char* name;
    void (*change)(termios&);
  };
  const Case cases[] = {
      {"stty -echo", [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK); }},
      {"stty susp ^X erase ^H -echoctl ixany -icrnl",
       [](termios& t) {
         t.c_cc[VSUSP] = 0x18;
         t.c_cc[VERASE] = 0x08;
         t.c_lflag &= ~static_cast<tcflag_t>(ECHOCTL);
         t.c_iflag |= IXANY;
         t.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
       }},
      {"stty -isig -iexten", [](termios& t) { t.c_lflag &= ~static_cast<tcflag_t>(ISIG | IEXTEN); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    termios mine = defaults;
    c.change(mine);
    PtySession s = start_on_pty(PROGRAM, -1, -1, &mine);
    ASSERT_FALSE(same_settings(s.settings_before, defaults)) << "the settings did not take";
    pump_until_output(s, SHIFT, milliseconds(10000));
    type_keys(s, "0\r433425\r\x03");
    pump_until_output(s, HIT_ANY_KEY, milliseconds(10000));
    answer_end_dialogue(s);
    const termios after = settings_now(s);
    close_pty(s);
    EXPECT_TRUE(s.end.ended && WIFEXITED(s.end.status) && WEXITSTATUS(s.end.status) == 0)
        << describe_status(s.end.status);
    EXPECT_TRUE(same_settings(after, s.settings_before)) << "the settings after the run are not those before it";
  }
}

// The end dialogue drops every key that comes before its pause is over:
// the keys typed with the break, and those typed during the pause. Only a
// key pressed once the prompt has had its pause ends the program.
bool still_waits(PtySession& s, milliseconds how_long) {
  ChildEnd end;
  pump_until(s, [&] { return child_ended(s.pid, end); }, how_long);
  return !end.ended;
}

TEST(SynthsetKeyboard, TheEndDialogueDropsTheKeysTypedWithTheBreak) {
  PtySession s = start_on_pty(PROGRAM);
  ASSERT_TRUE(pump_until_output(s, SHIFT, milliseconds(10000)));
  // In one write: the program reads the key behind the break with it.
  type_keys(s, "12\x03x");
  ASSERT_TRUE(pump_until_output(s, HIT_ANY_KEY, milliseconds(10000)));
  EXPECT_TRUE(still_waits(s, milliseconds(500))) << "the key typed with the break ended the dialogue";
  answer_end_dialogue(s);
  close_pty(s);
  EXPECT_TRUE(s.end.ended && WIFEXITED(s.end.status) && WEXITSTATUS(s.end.status) == 0)
      << describe_status(s.end.status);
}

// Whether the program is in the dialogue's pause: its wait for no
// descriptor at all (ppoll with none), as /proc shows the call it waits in.
bool in_the_pause(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string descriptors, count;
  file >> number >> descriptors >> count;
  return number == SYS_ppoll && count == "0x0";
}

TEST(SynthsetKeyboard, TheEndDialogueDropsTheKeysTypedDuringItsPause) {
  // Under an emulator /proc shows the emulator's calls, not the program's.
  if (target_emulated()) GTEST_SKIP() << "the program's own system calls are not seen under an emulator";
  // The program is held still inside its pause while a key is typed; when
  // the test comes too late for the pause (a busy machine), it tries again.
  int caught = 0;
  for (int attempt = 0; attempt < 10 && caught == 0; ++attempt) {
    PtySession s = start_on_pty(PROGRAM);
    ASSERT_TRUE(pump_until_output(s, SHIFT, milliseconds(10000)));
    type_keys(s, "\x03");
    ASSERT_TRUE(pump_until_output(s, HIT_ANY_KEY, milliseconds(10000)));
    kill(s.pid, SIGSTOP);
    for (int i = 0; i < 1000 && child_state(s.pid) != 'T'; ++i) usleep(1000);
    if (in_the_pause(s.pid)) {
      caught = 1;
      type_keys(s, "x");
      pump_once(s, 10);
      usleep(200000);  // past the pause's end, so that the key came before it
      kill(s.pid, SIGCONT);
      EXPECT_TRUE(still_waits(s, milliseconds(500))) << "the key typed during the pause ended the dialogue";
    } else {
      kill(s.pid, SIGCONT);
    }
    answer_end_dialogue(s);
    close_pty(s);
    EXPECT_TRUE(s.end.ended && WIFEXITED(s.end.status) && WEXITSTATUS(s.end.status) == 0)
        << describe_status(s.end.status);
  }
  EXPECT_EQ(1, caught) << "the program was never caught in its pause";
}

}  // namespace
