// synthset ended by a terminating signal at random moments of a long run:
// the port never keeps a frame cut short, the console has only what an
// unkilled run would have shown up to then, the program goes at once and
// by that very signal, and on a terminal it leaves the terminal's settings
// and a visible cursor as they were.
#include "support/byte_compare.h"
#include "support/child_files.h"
#include "support/child_process.h"
#include "support/expected_frame.h"
#include "support/fatal_signals.h"
#include "support/narrow_port.h"
#include "support/signal_senders.h"
#include "support/random_delay.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/target_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string PROGRAM = SIM_DIR "/synthset";
constexpr std::size_t FRAME = 40;
// Every signal that ends a process by default, in turn.
int signal_for_kill(int i) {
  static const std::vector<int> signals = fatal_signals();
  return signals[static_cast<std::size_t>(i) % signals.size()];
}
// A killed program must be gone within this; the figure shown is measured.
constexpr milliseconds PROMPT_EXIT{2000};

// A value in tenths of a kHz as an answer: 433425, 436037.5, -1600.
std::string khz_text(long long tenths) {
  std::string text = std::to_string(tenths / 10);
  if (tenths < 0 && tenths > -10) text = "-" + text;
  if (tenths % 10 != 0) text += "." + std::to_string(std::llabs(tenths % 10));
  return text;
}

struct Cycles {
  std::string answers;  // every cycle's typed bytes, one after the other
  std::string frames;   // the frame each cycle must send, one after the other
};

// Channels on and near the 12.5 kHz grid, so that the counter values follow
// from the grid index alone: frequency k * 12.5 + d with 0 <= d < 12.5 and
// shift j * 12.5 give transmit N, A = (k - j) div 64, mod 64 and receive
// N, A = (k - 1712) div 64, mod 64 (21400 kHz is 1712 steps). Now and then
// a bad answer comes first ("Redo from start"); nothing ends the program.
Cycles make_cycles(int count) {
  std::mt19937 rng(20240611);
  auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  const char* bad_answers[] = {"12a\r", "1e39\r", "433425,\r", "40000%\r", "1.2.3\r", "&HFFFFFFFFF\r"};
  const int shifts[] = {0, 0, 0, 48, -48, 128, -128};
  Cycles c;
  for (int i = 0; i < count; ++i) {
    const int j = pick(0, 9) < 7 ? shifts[pick(0, 6)] : pick(-2000, 2000);
    const int k = pick(3800, 80000);
    const int d_tenths = std::vector<int>{0, 0, 0, 25, 50, 100}[static_cast<std::size_t>(pick(0, 5))];
    const auto end = [&] { return pick(0, 3) == 0 ? std::string("\r\n") : std::string("\r"); };
    if (pick(0, 9) == 0) c.answers += bad_answers[pick(0, 5)];
    c.answers += khz_text(j * 125LL) + end();
    if (pick(0, 9) == 0) c.answers += bad_answers[pick(0, 5)];
    c.answers += (pick(0, 9) == 0 ? "  " : "") + khz_text(k * 125LL + d_tenths) + end();
    c.frames += expected_frame((k - j) / 64, (k - 1712) / 64, (k - j) % 64, (k - 1712) % 64);
  }
  return c;
}

struct Reference {
  std::string out;   // what an unkilled run writes to standard output
  std::string port;  // and to the port
};

// The figures of one series of kills.
struct KillCount {
  int kills = 0;
  int mid_frame = 0;  // the port had part of a frame when the signal was sent
  int before_any_frame = 0;
  microseconds slowest_exit{0};
  void print(const char* what) const {
    std::printf("%s: %d kills, %d sent mid-frame, %d between frames, %d before the first frame; "
                "slowest exit after the signal %.2f ms\n",
                what, kills, mid_frame, kills - mid_frame - before_any_frame, before_any_frame,
                static_cast<double>(slowest_exit.count()) / 1000.0);
  }
};

// What one killed run left behind.
struct Killed {
  int signal_number = 0;
  ChildEnd end;
  long port_size_at_signal = 0;
  std::string out, port, err;
};

// The port trace is the first whole frames of the unkilled run's, and
// every frame ends with the port at 0.
void expect_whole_frames(const std::string& port, const std::string& reference_port) {
  EXPECT_EQ(0U, port.size() % FRAME) << port.size() << " port bytes";
  EXPECT_TRUE(begins_with_bytes(reference_port, port)) << "the frames are not the unkilled run's first ones";
  if (!port.empty()) {
    EXPECT_EQ(0, port.back());
  }
}

// Calls feed until the program has started (its first console byte is
// written after its signal handling is in place; 10 s at the most, and
// not past its end), then on for the delay.
template <typename Feed>
void feed_past_start(pid_t pid, int out, microseconds delay, Feed feed) {
  const auto started_limit = steady_clock::now() + milliseconds(10000);
  while (file_size(out) == 0 && steady_clock::now() < started_limit && child_state(pid) != 'Z') feed();
  const auto signal_at = steady_clock::now() + delay;
  while (steady_clock::now() < signal_at) feed();
}

void expect_killed_cleanly(const Killed& k, const Reference& ref, KillCount& count) {
  EXPECT_TRUE(k.end.ended) << "still running " << PROMPT_EXIT.count() << " ms after the signal";
  const bool by_that_signal = WIFSIGNALED(k.end.status) && WTERMSIG(k.end.status) == k.signal_number;
  EXPECT_TRUE(by_that_signal) << "ended by " << describe_status(k.end.status) << ", not signal " << k.signal_number;
  expect_whole_frames(k.port, ref.port);
  EXPECT_TRUE(begins_with_bytes(ref.out, k.out)) << "standard output is not a prefix of the unkilled run's";
  EXPECT_EQ("", k.err);
  ++count.kills;
  if (k.port_size_at_signal % static_cast<long>(FRAME) != 0) ++count.mid_frame;
  if (k.port_size_at_signal == 0) ++count.before_any_frame;
  count.slowest_exit = std::max(count.slowest_exit, k.end.waited);
}

class SynthsetKill : public ::testing::Test {
 protected:
  static inline std::string dir;
  static inline Cycles cycles;
  static inline Reference ref;
  static inline ChildEnd ref_end;
  static inline std::string ref_err;

  static void SetUpTestSuite() {
    dir = make_scratch_dir("synthset-kill");
    cycles = make_cycles(20000);
    write_file(dir + "/answers", cycles.answers);
    const int in = open_for_reading(dir + "/answers");
    ChildFiles files = open_child_files(dir);
    ref_end = wait_child(start_child(PROGRAM, child_fds(in, files)), milliseconds(120000));
    close(in);
    const ChildTexts texts = close_and_read(files);
    ref.out = texts.out;
    ref.port = texts.port;
    ref_err = texts.err;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  // Checked by each test rather than in SetUpTestSuite: a failure there
  // makes the tests report themselves skipped, which ctest does not count
  // as a failure.
  void SetUp() override {
    ASSERT_TRUE(ref_end.ended && WIFEXITED(ref_end.status) && WEXITSTATUS(ref_end.status) == 0)
        << "the unkilled run: " << describe_status(ref_end.status) << "\n" << ref_err;
    ASSERT_EQ("", ref_err);
  }

  std::string path(const char* name) const { return dir + "/" + name; }

  // Starts the program on fresh output files, lets feed run until it has
  // started and on for the delay, then sends k's signal.
  template <typename Feed>
  void kill_run(Killed& k, microseconds delay, int in_fd, Feed feed) {
    ChildFiles files = open_child_files(dir, "killed-");
    const pid_t pid = start_child(PROGRAM, child_fds(in_fd, files));
    feed_past_start(pid, files.out, delay, feed);
    k.port_size_at_signal = file_size(files.port);
    kill(pid, k.signal_number);
    k.end = wait_child(pid, PROMPT_EXIT);
    const ChildTexts texts = close_and_read(files);
    k.out = texts.out;
    k.port = texts.port;
    k.err = without_emulator_report(texts.err);
  }

  // A series of kills from one seed: run i gets signal_for_kill(i) after a
  // random delay of up to max_delay_us. run(k, delay, rng) makes the run
  // and fills in what it left; it may draw more from rng. The series stops
  // at the first failure, and ends the test when a run could not be made.
  template <typename Run>
  void kill_series(unsigned seed, int runs, double max_delay_us, const char* what, Run run) {
    std::mt19937 rng(seed);
    KillCount count;
    for (int i = 0; i < runs && !HasFailure(); ++i) {
      Killed k;
      k.signal_number = signal_for_kill(i);
      const microseconds delay = random_delay(rng, max_delay_us);
      SCOPED_TRACE("kill " + std::to_string(i) + ": signal " + std::to_string(k.signal_number) + " after " +
                   std::to_string(delay.count()) + " us");
      run(k, delay, rng);
      if (HasFatalFailure()) return;
      expect_killed_cleanly(k, ref, count);
    }
    count.print(what);
  }
};

TEST_F(SynthsetKill, UnkilledRunSendsEveryCycleFrame) {
  EXPECT_TRUE(same_bytes(cycles.frames, ref.port)) << "frame " << first_difference(cycles.frames, ref.port) / FRAME;
  const std::string end = "Input past end of file in module synthset at address 0002:0002\r\n";
  ASSERT_GE(ref.out.size(), end.size());
  EXPECT_EQ(end, ref.out.substr(ref.out.size() - end.size()));
}

// Standard input a file: the program reads it in blocks and is busy with
// output and frames nearly all the time, so most signals arrive while it
// works and must wait for its next read.
TEST_F(SynthsetKill, KilledWhileReadingAFile) {
  kill_series(7, 240, 5000, "file on standard input", [&](Killed& k, microseconds delay, std::mt19937&) {
    const int in = open_for_reading(path("answers"));
    kill_run(k, delay, in, [] {});
    close(in);
  });
}

// The port with room for 20 bytes of the first frame, and a signal sent
// while synthset is blocked at its 21st. A crash signal from another
// process waits for the frame, which goes out whole once the port drains,
// and then ends the program by that signal; a real fault ends it at once.
// From a file, and on a terminal, which is in raw mode while the frame
// goes out and is put back either way.
TEST_F(SynthsetKill, CrashSignalsFromOutsideWaitForTheFrame) {
  const std::vector<SentSignal> cases = crash_signal_cases();
  const std::string frame = expected_frame(541, 515, 50, 2);
  write_file(path("one-answer"), "0\r433425\r");
  for (const SentSignal& c : cases) {
    const bool fault = c.how == SignalSender::real_fault;
    SCOPED_TRACE("from a file, " + signal_name(c.signal_number) + " by " + sender_name(c.how));
    const int in = open_for_reading(path("one-answer"));
    ChildFiles files = open_child_files(dir, "narrow-", PortFile::left_out);
    const SignalledInsideFrame r = signal_inside_frame(PROGRAM, in, files.out, files.err, 20, c.signal_number, c.how);
    close(in);
    const ChildTexts texts = close_and_read(files);
    ASSERT_TRUE(r.blocked) << "synthset never blocked at its port";
    if (!r.delivered) {
      print_not_tried(c);
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(r.end.status) && WTERMSIG(r.end.status) == c.signal_number)
        << describe_status(r.end.status);
    EXPECT_EQ(fault, r.ended_before_drain) << (fault ? "a real fault waited" : "ended before its frame was out");
    EXPECT_EQ(fault ? frame.substr(0, 20) : frame, r.frame) << r.frame.size() << " port bytes";
    EXPECT_EQ("", texts.err);
  }
  for (const SignalSender how : {SignalSender::kill, SignalSender::real_fault}) {
    const bool fault = how == SignalSender::real_fault;
    SCOPED_TRACE("on a terminal, SIGSEGV by " + sender_name(how));
    NarrowPort port;
    ASSERT_TRUE(open_narrow_port(port, 20));
    PtySession s = start_on_pty(PROGRAM, port.write_end);
    close(port.write_end);
    port.write_end = -1;
    // Raw mode is on before the first byte is written.
    pump_until(s, [&] { return !s.output.empty(); }, milliseconds(10000));
    type_keys(s, "0\r433425\r");
    const bool blocked = pump_until(s, [&] { return wait_port_blocked(port, s.pid, milliseconds(1)); }, milliseconds(10000));
    const bool delivered = blocked && deliver_signal(s.pid, SIGSEGV, how);
    std::string sent;
    if (delivered && !fault) {
      pump_until(s, [] { return false; }, milliseconds(100));
      ChildEnd early;
      EXPECT_FALSE(child_ended(s.pid, early)) << "ended before its frame was out: " << describe_status(early.status);
    }
    if (delivered) {
      // A real fault ends the program before the port is read.
      if (fault) pump_until_exit(s, PROMPT_EXIT);
      sent = drain_narrow_port(port, milliseconds(5000));
      if (!fault) pump_until_exit(s, PROMPT_EXIT);
    }
    close_narrow_port(port);
    if (!delivered) {
      close_pty(s);
      ASSERT_TRUE(blocked) << "synthset never blocked at its port";
      print_not_tried({SIGSEGV, how});
      continue;
    }
    EXPECT_TRUE(s.end.ended && WIFSIGNALED(s.end.status) && WTERMSIG(s.end.status) == SIGSEGV)
        << describe_status(s.end.status);
    EXPECT_EQ(fault ? frame.substr(0, 20) : frame, sent) << sent.size() << " port bytes";
    EXPECT_TRUE(same_settings(s.settings_before, settings_now(s))) << "the terminal's settings were not restored";
    EXPECT_EQ('h', last_cursor_sequence(s.output)) << "the cursor was left hidden";
    close_pty(s);
  }
}

// A stop (in a process group of its own, as under a shell with job
// control, where it really stops the program) comes between frames too,
// and the run goes on from where it was once continued.
TEST_F(SynthsetKill, StoppedWhileReadingAFile) {
  std::mt19937 rng(17);
  const std::vector<int> stops = stop_signals();
  int stopped = 0;
  for (int i = 0; i < 60 && !HasFailure(); ++i) {
    const int signal_number = stops[static_cast<std::size_t>(i) % stops.size()];
    const microseconds delay = random_delay(rng, 5000);
    SCOPED_TRACE("stop " + std::to_string(i) + ": " + signal_name(signal_number) + " after " +
                 std::to_string(delay.count()) + " us");
    const int in = open_for_reading(path("answers"));
    ChildFiles files = open_child_files(dir, "stopped-");
    const pid_t pid = start_command({PROGRAM}, child_fds(in, files), true);
    feed_past_start(pid, files.out, delay, [] {});
    kill(pid, signal_number);
    ChildEnd end;
    if (wait_stopped_or_ended(pid, PROMPT_EXIT, end)) {
      ++stopped;
      EXPECT_EQ(0, file_size(files.port) % static_cast<long>(FRAME)) << "stopped inside a frame";
      kill(pid, SIGCONT);
    }
    // Left to run a little after the continue, then ended.
    std::this_thread::sleep_for(microseconds(rng() % 2000));
    kill(pid, SIGTERM);
    end = wait_child(pid, PROMPT_EXIT);
    close(in);
    const ChildTexts texts = close_and_read(files);
    EXPECT_TRUE(end.ended);
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << describe_status(end.status);
    expect_whole_frames(texts.port, ref.port);
    EXPECT_TRUE(ref.out.compare(0, texts.out.size(), texts.out) == 0) << "standard output is not a prefix of the unkilled run's";
    EXPECT_EQ("", texts.err);
  }
  std::printf("file on standard input: 60 stop signals, %d stopped the program\n", stopped);
  EXPECT_GT(stopped, 50);
}

// A signal that whoever started the program ignores stays ignored: SIGHUP
// under nohup, SIGINT and SIGQUIT as a shell sets them for a job in the
// background. The program waits at its prompt through them, then loads
// and ends by SIGTERM as usual.
TEST_F(SynthsetKill, SignalsIgnoredAtStartStayIgnored) {
  std::vector<std::string> nohup{"/usr/bin/nohup"};
  for (const auto& word : target_command({PROGRAM})) nohup.push_back(word);
  // Under an emulator the shell (this machine's) and the program (the
  // target's) number the real-time signals differently: RTMIN is left out.
  std::string trapped = "INT QUIT USR1";
  std::vector<int> trapped_signals{SIGINT, SIGQUIT, SIGUSR1};
  if (!target_emulated()) {
    trapped += " " + std::to_string(SIGRTMIN);
    trapped_signals.push_back(SIGRTMIN);
  }
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::vector<int> ignored;
  } cases[] = {
      {"nohup", nohup, {SIGHUP}},
      {"sh, trap '' INT QUIT USR1 RTMIN",
       {"/bin/sh", "-c", "trap '' " + trapped + "; exec " + target_shell_command(PROGRAM)}, trapped_signals},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    ChildFiles files = open_child_files(dir, "ignored-");
    const pid_t pid = start_command(c.command, child_fds(fds[0], files), false);
    close(fds[0]);
    feed_past_start(pid, files.out, microseconds(0), [] {});
    for (const int s : c.ignored) {
      kill(pid, s);
      std::this_thread::sleep_for(milliseconds(100));
      ChildEnd end;
      EXPECT_FALSE(child_ended(pid, end)) << signal_name(s) << " ended the program: " << describe_status(end.status);
      if (end.ended) break;
    }
    const std::string answers = "0\r433425\r";
    EXPECT_EQ(static_cast<ssize_t>(answers.size()), write(fds[1], answers.data(), answers.size()));
    const auto loaded_limit = steady_clock::now() + milliseconds(5000);
    while (file_size(files.port) < static_cast<long>(FRAME) && steady_clock::now() < loaded_limit && child_state(pid) != 'Z') {
    }
    kill(pid, SIGTERM);
    const ChildEnd end = wait_child(pid, PROMPT_EXIT);
    close(fds[1]);
    const ChildTexts texts = close_and_read(files);
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM) << describe_status(end.status);
    EXPECT_EQ(expected_frame(541, 515, 50, 2), texts.port);
    EXPECT_EQ("", texts.err);
  }
}

// A signal that comes while the program starts, before its handlers are in
// (here pending already at its exec: its starter blocked it, another
// process sent it), is held back as any other and ends the program at its
// first wait, by that signal, with nothing loaded. A crash signal's handler
// blocks it again when it comes in the middle of putting the handlers in;
// the waits must let it in all the same.
// No reference run needed: a test of its own, not of the fixture.
TEST(SynthsetStart, ASignalThatCameBeforeTheHandlersEndsItAtItsFirstWait) {
  const std::string dir = make_scratch_dir("synthset-early");
  std::vector<int> signals{SIGTERM, SIGUSR1};
  // qemu's user mode does not hold a crash signal as a kernel does (see
  // CrashSignalsFromOutsideWaitForTheFrame): those rows stay on x86.
  if (!target_emulated()) signals.insert(signals.end(), {SIGSEGV, SIGBUS});
  for (const int signal_number : signals) {
    SCOPED_TRACE(signal_name(signal_number));
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
    ChildFiles files = open_child_files(dir, "early-");
    const pid_t pid = start_prepared(PROGRAM, child_fds(fds[0], files), [signal_number] {
      const sigset_t just_this = [signal_number] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal_number);
        return set;
      }();
      if (sigprocmask(SIG_BLOCK, &just_this, nullptr) != 0) return false;
      const pid_t sender = fork();
      if (sender < 0) return false;
      if (sender == 0) _exit(kill(getppid(), signal_number) == 0 ? 0 : 1);
      int status = 0;
      if (waitpid(sender, &status, 0) != sender || status != 0) return false;
      sigset_t pending;
      return sigpending(&pending) == 0 && sigismember(&pending, signal_number) == 1;
    });
    close(fds[0]);
    const ChildEnd end = wait_child(pid, milliseconds(5000));
    close(fds[1]);
    const ChildTexts texts = close_and_read(files);
    EXPECT_TRUE(end.ended) << "still waiting at its first prompt after 5 s";
    EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal_number) << describe_status(end.status);
    EXPECT_EQ("", texts.port);
  }
  std::filesystem::remove_all(dir);
}

// Standard input a pipe fed a few bytes at a time: the program mostly
// waits for input, often in the middle of an answer.
TEST_F(SynthsetKill, KilledWhileFedThroughAPipe) {
  kill_series(11, 120, 8000, "pipe on standard input", [&](Killed& k, microseconds delay, std::mt19937& rng) {
    int fds[2];
    ASSERT_EQ(0, pipe2(fds, O_CLOEXEC | O_NONBLOCK));
    std::size_t fed = 0;
    auto feed = [&] {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(rng() % 48 + 1), cycles.answers.size() - fed);
      const ssize_t w = write(fds[1], cycles.answers.data() + fed, n);
      if (w > 0) fed += static_cast<std::size_t>(w);
      std::this_thread::sleep_for(microseconds(rng() % 200));
    };
    kill_run(k, delay, fds[0], feed);
    close(fds[0]);
    close(fds[1]);
  });
}

// The keyboard: the program on a pseudo-terminal in raw mode, typed into a
// few keys at a time.
TEST_F(SynthsetKill, KilledOnATerminal) {
  kill_series(13, 40, 20000, "pseudo-terminal", [&](Killed& k, microseconds delay, std::mt19937& rng) {
    const int port = open_fresh(path("pty-port"));
    PtySession s = start_on_pty(PROGRAM, port);
    close(port);
    // Raw mode is on before the first byte is written: keys typed from
    // now on are neither echoed nor turned into signals by the terminal.
    if (!pump_until(s, [&] { return !s.output.empty(); }, milliseconds(10000))) {
      close_pty(s);
      FAIL() << "the program wrote nothing to the terminal";
    }
    std::size_t fed = 0;
    const auto signal_at = steady_clock::now() + delay;
    while (steady_clock::now() < signal_at) {
      if (s.keys.empty() && fed < cycles.answers.size()) {
        const std::size_t n = std::min<std::size_t>(rng() % 64 + 1, cycles.answers.size() - fed);
        type_keys(s, cycles.answers.substr(fed, n));
        fed += n;
      }
      pump_once(s, 0);
    }
    {
      const int p = open_for_reading(path("pty-port"));
      k.port_size_at_signal = file_size(p);
      close(p);
    }
    kill(s.pid, k.signal_number);
    pump_until_exit(s, PROMPT_EXIT);
    k.end = s.end;
    k.port = read_file(path("pty-port"));
    EXPECT_TRUE(same_settings(s.settings_before, settings_now(s))) << "the terminal's settings were not restored";
    EXPECT_EQ('h', last_cursor_sequence(s.output)) << "the cursor was left hidden";
    EXPECT_EQ(std::string::npos, s.output.find("Sanitizer")) << s.output.substr(s.output.find("Sanitizer"));
    EXPECT_EQ(std::string::npos, s.output.find("runtime error")) << "undefined behaviour reported";
    close_pty(s);
    // k.out is left empty: the terminal's echo is not a transcript to
    // compare; the port is.
  });
}

}  // namespace
