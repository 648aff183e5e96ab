// The fixed-channel loaders (their simulated twins, port bytes on fd 3)
// signalled at random moments of their short run: every terminating signal
// leaves no frame or the whole frame, never part of one, and the program
// ends by that very signal; a stop never comes inside the frame, and the
// run goes on to its end once continued; under nohup SIGHUP does nothing.
#include "channel_table.h"
#include "support/child_files.h"
#include "support/child_process.h"
#include "support/fatal_signals.h"
#include "support/narrow_port.h"
#include "support/signal_senders.h"
#include "support/random_delay.h"
#include "support/scratch_files.h"
#include "support/target_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr std::size_t FRAME = 40;
constexpr milliseconds PROMPT_EXIT{2000};
// How long a signal meant for part of the frame waits for it: a start under
// the sanitizers takes some milliseconds.
constexpr microseconds PORT_WAIT{1000000};

struct Reference {
  std::string program;
  std::string out;
  std::string port;
};

// What one signalled run left behind.
struct SignalledRun {
  long port_at_signal = -1;  // port bytes when the signal was sent; -1: the run had ended before
  ChildEnd end;
  bool stopped = false;
  long port_when_stopped = -1;
  std::string out, port, err;
};

class ChansetKill : public ::testing::Test {
 protected:
  static inline std::string dir;
  static inline std::vector<Reference> refs;

  static void SetUpTestSuite() {
    dir = make_scratch_dir("chanset-kill");
    refs.clear();
    for (const auto& preset : CHANNEL_TABLE) {
      Reference r{std::string(SIM_DIR "/") + std::string(preset.program_name), "", ""};
      const SignalledRun run = signalled_run(r.program, 0, microseconds(0), 0, false);
      if (run.end.ended && WIFEXITED(run.end.status) && WEXITSTATUS(run.end.status) == 0 && run.err.empty()) {
        r.out = run.out;
        r.port = run.port;
      }
      refs.push_back(r);
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  void SetUp() override {
    for (const auto& r : refs) {
      ASSERT_EQ(FRAME, r.port.size()) << r.program << ": the unsignalled run sent no whole frame";
      ASSERT_FALSE(r.out.empty()) << r.program;
    }
  }

  // Starts the program on fresh files, then sends the signal (0: none)
  // after the delay or, with at_port_byte > 0, as soon as the port holds
  // that many bytes (at the latest after the delay). A stop is followed by
  // SIGCONT once the program is seen stopped.
  static SignalledRun signalled_run(const std::string& program, int signal_number, microseconds delay, long at_port_byte,
                           bool own_group, const std::string& starter = "") {
    SignalledRun r;
    ChildFiles files = open_child_files(dir);
    const auto start = steady_clock::now();
    const pid_t pid = start_command(command_of(program, starter), child_fds(-1, files), own_group);
    if (signal_number != 0) {
      const auto until = start + delay;
      while (steady_clock::now() < until && (at_port_byte == 0 || file_size(files.port) < at_port_byte)) {
      }
      r.port_at_signal = file_size(files.port);
      kill(pid, signal_number);
    }
    if (wait_stopped_or_ended(pid, PROMPT_EXIT, r.end)) {
      r.stopped = true;
      r.port_when_stopped = file_size(files.port);
      kill(pid, SIGCONT);
      r.end = wait_child(pid, PROMPT_EXIT);
    } else if (!r.end.ended) {
      r.end = wait_child(pid, milliseconds(0));
    }
    const ChildTexts texts = close_and_read(files);
    r.out = texts.out;
    r.port = texts.port;
    r.err = without_emulator_report(texts.err);
    return r;
  }

  // The same with the port a pipe that has room for at_port_byte bytes:
  // the signal goes once the program is blocked in the write of the next
  // one, surely inside its frame however loaded the machine, and the pipe
  // is drained after it (the frame's rest before a stop is looked for).
  static SignalledRun signalled_blocked_run(const std::string& program, int signal_number, long at_port_byte,
                                            bool own_group, const std::string& starter = "") {
    SignalledRun r;
    NarrowPort port;
    if (!open_narrow_port(port, static_cast<std::size_t>(at_port_byte))) return r;
    ChildFiles files = open_child_files(dir, "", PortFile::left_out);
    const pid_t pid = start_command(command_of(program, starter), child_fds(-1, files, port.write_end), own_group);
    close(port.write_end);
    port.write_end = -1;
    if (wait_port_blocked(port, pid, milliseconds(10000))) r.port_at_signal = at_port_byte;
    kill(pid, signal_number);
    r.port = drain_narrow_port(port, PROMPT_EXIT, FRAME);
    if (wait_stopped_or_ended(pid, PROMPT_EXIT, r.end)) {
      r.stopped = true;
      r.port_when_stopped = static_cast<long>(r.port.size());
      kill(pid, SIGCONT);
    }
    r.port += drain_narrow_port(port, PROMPT_EXIT);
    if (!r.end.ended) r.end = wait_child(pid, PROMPT_EXIT);
    close_narrow_port(port);
    const ChildTexts texts = close_and_read(files);
    r.out = texts.out;
    r.err = without_emulator_report(texts.err);
    return r;
  }

  // The program, through the emulator in a cross build, after the starter
  // (nohup) when there is one.
  static std::vector<std::string> command_of(const std::string& program, const std::string& starter) {
    std::vector<std::string> command = starter.empty() ? std::vector<std::string>{} : std::vector<std::string>{starter};
    for (const auto& word : target_command({program})) command.push_back(word);
    return command;
  }
};

// The figures of a series.
struct Counts {
  int runs = 0;
  int mid_frame = 0;     // the signal was sent with part of the frame out
  int whole_frame = 0;   // the run left the whole frame
  int no_frame = 0;
  int cut = 0;           // the run left part of a frame: never allowed
  void add(const SignalledRun& r) {
    ++runs;
    if (r.port_at_signal > 0 && r.port_at_signal < static_cast<long>(FRAME)) ++mid_frame;
    if (r.port.size() == FRAME) ++whole_frame;
    if (r.port.empty()) ++no_frame;
    if (!r.port.empty() && r.port.size() != FRAME) ++cut;
  }
  void print(const char* what) const {
    std::printf("%s: %d runs, %d signals sent mid-frame; %d whole frames, %d no frame, %d cut\n", what, runs,
                mid_frame, whole_frame, no_frame, cut);
  }
};

// Half the signals go at a random moment of the first two milliseconds,
// half as soon as the port shows a random part of the frame, or while the
// loader is blocked at that byte of it: without the hold-back those would
// cut nearly every frame.
TEST_F(ChansetKill, EveryTerminatingSignalLeavesNoFrameOrTheWholeOne) {
  const std::vector<int> signals = fatal_signals();
  std::mt19937 rng(20261222);
  Counts counts;
  int failed_runs = 0;
  for (int i = 0; i < 1600; ++i) {
    const Reference& ref = refs[static_cast<std::size_t>(i) % refs.size()];
    const int signal_number = signals[static_cast<std::size_t>(i / 8) % signals.size()];
    const bool at_byte = i % 2 == 1;
    const long byte = at_byte ? static_cast<long>(rng() % (FRAME - 1)) + 1 : 0;
    const microseconds delay = at_byte ? PORT_WAIT : random_delay(rng, 2000);
    // Every other one of those blocked at that byte: surely mid-frame.
    const SignalledRun r = i % 4 == 3 ? signalled_blocked_run(ref.program, signal_number, byte, false)
                                      : signalled_run(ref.program, signal_number, delay, byte, false);
    counts.add(r);
    const bool by_signal = WIFSIGNALED(r.end.status) && WTERMSIG(r.end.status) == signal_number;
    // Only a run that was over before the signal came may end on its own.
    const bool finished = WIFEXITED(r.end.status) && WEXITSTATUS(r.end.status) == 0 && r.port == ref.port &&
                          r.out == ref.out;
    const bool ok = r.end.ended && (r.port.empty() || r.port == ref.port) &&
                    ref.out.compare(0, r.out.size(), r.out) == 0 && r.err.empty() && (by_signal || finished);
    // Every run is counted; the first few that fail are shown.
    if (!ok && ++failed_runs <= 5) {
      ADD_FAILURE() << ref.program << ", " << signal_name(signal_number)
                    << (at_byte ? " at port byte " + std::to_string(byte) : " after " + std::to_string(delay.count()) + " us")
                    << ": " << (r.end.ended ? "ended by " + describe_status(r.end.status) : "still running") << ", "
                    << r.port.size() << " port bytes (0 or the frame's " << FRAME << " expected), " << r.out.size()
                    << " bytes of output, stderr \"" << r.err << "\"";
    }
  }
  counts.print("chanset, terminating signals");
  EXPECT_EQ(0, failed_runs) << "runs that failed";
  EXPECT_EQ(0, counts.cut) << "frames cut";
  EXPECT_GT(counts.mid_frame, 100) << "too few signals came during a frame to show anything";
}

// The twin blocked inside its frame (the port has room for 20 of its 40
// bytes) and signalled there. A crash signal sent by another process, in
// any of the ways one can be sent, waits for the frame: once the port
// drains, the frame goes out whole and the signal ends the loader. A real
// fault of the loader ends it at once, by SIGSEGV.
TEST_F(ChansetKill, CrashSignalsFromOutsideWaitForTheFrame) {
  const std::vector<SentSignal> cases = crash_signal_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const SentSignal& c = cases[i];
    const Reference& ref = refs[i % refs.size()];
    const bool fault = c.how == SignalSender::real_fault;
    SCOPED_TRACE(ref.program + ", " + signal_name(c.signal_number) + " by " + sender_name(c.how));
    ChildFiles files = open_child_files(dir, "", PortFile::left_out);
    const SignalledInsideFrame r = signal_inside_frame(ref.program, -1, files.out, files.err, 20, c.signal_number, c.how);
    const ChildTexts texts = close_and_read(files);
    ASSERT_TRUE(r.blocked) << "the loader never blocked at its port";
    if (!r.delivered) {
      print_not_tried(c);
      continue;
    }
    EXPECT_TRUE(r.end.ended);
    EXPECT_TRUE(WIFSIGNALED(r.end.status) && WTERMSIG(r.end.status) == c.signal_number)
        << describe_status(r.end.status);
    EXPECT_EQ(fault, r.ended_before_drain) << (fault ? "a real fault waited" : "ended before its frame was out");
    if (fault) {
      EXPECT_EQ(20u, r.frame.size());
    } else {
      EXPECT_EQ(ref.port, r.frame) << r.frame.size() << " port bytes";
    }
    EXPECT_EQ(ref.out, texts.out);
    EXPECT_EQ("", texts.err);
  }
}

// In a process group of its own, as under a shell with job control, a
// stop really stops the program: never with part of the frame out.
TEST_F(ChansetKill, StopsComeBetweenFramesAndTheRunGoesOn) {
  const std::vector<int> stops = stop_signals();
  std::mt19937 rng(42);
  int stopped = 0;
  int mid_frame = 0;
  int failed_runs = 0;
  int stopped_mid_frame = 0;
  for (int i = 0; i < 600; ++i) {
    const Reference& ref = refs[static_cast<std::size_t>(i) % refs.size()];
    const int signal_number = stops[static_cast<std::size_t>(i / 8) % stops.size()];
    const long byte = static_cast<long>(rng() % (FRAME - 1)) + 1;
    // Every other run blocked at that byte: a stop surely sent mid-frame.
    const SignalledRun r = i % 2 == 0 ? signalled_blocked_run(ref.program, signal_number, byte, true)
                                      : signalled_run(ref.program, signal_number, PORT_WAIT, byte, true);
    if (r.stopped) ++stopped;
    if (r.port_at_signal > 0 && r.port_at_signal < static_cast<long>(FRAME)) ++mid_frame;
    const bool whole_when_stopped = r.port_when_stopped == 0 || r.port_when_stopped == static_cast<long>(FRAME);
    if (r.stopped && !whole_when_stopped) ++stopped_mid_frame;
    const bool ok = r.end.ended && (!r.stopped || whole_when_stopped) && WIFEXITED(r.end.status) &&
                    WEXITSTATUS(r.end.status) == 0 && r.port == ref.port && r.out == ref.out;
    if (!ok && ++failed_runs <= 5) {
      ADD_FAILURE() << ref.program << ", " << signal_name(signal_number) << " at port byte " << byte << ": "
                    << (r.stopped ? "stopped with " + std::to_string(r.port_when_stopped) + " port bytes out, " : "")
                    << (r.end.ended ? "ended by " + describe_status(r.end.status) : "still running after SIGCONT")
                    << ", " << r.port.size() << " port bytes";
    }
  }
  std::printf("chanset, stop signals: 600 runs, %d signals sent mid-frame, %d stopped, %d of them mid-frame\n",
              mid_frame, stopped, stopped_mid_frame);
  EXPECT_EQ(0, failed_runs) << "runs that failed";
  EXPECT_GT(stopped, 100) << "too few runs were stopped to show anything";
}

// Under nohup SIGHUP stays ignored: sent during the frame, it neither cuts
// it nor ends the loader, which finishes with status 0.
TEST_F(ChansetKill, SighupUnderNohupChangesNothing) {
  std::mt19937 rng(7);
  int failed_runs = 0;
  for (int i = 0; i < 200; ++i) {
    const Reference& ref = refs[static_cast<std::size_t>(i) % refs.size()];
    const long byte = static_cast<long>(rng() % (FRAME - 1)) + 1;
    const SignalledRun r = signalled_run(ref.program, SIGHUP, PORT_WAIT, byte, false, "/usr/bin/nohup");
    const bool ok = r.end.ended && WIFEXITED(r.end.status) && WEXITSTATUS(r.end.status) == 0 && r.port == ref.port &&
                    r.out == ref.out;
    if (!ok && ++failed_runs <= 5) {
      ADD_FAILURE() << ref.program << ", SIGHUP at port byte " << byte << ": "
                    << (r.end.ended ? "ended by " + describe_status(r.end.status) : "still running") << ", "
                    << r.port.size() << " port bytes, stderr \"" << r.err << "\"";
    }
  }
  EXPECT_EQ(0, failed_runs) << "runs that failed";
}

}  // namespace
