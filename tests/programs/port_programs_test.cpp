// The simulated twins around their port: a port write that fails, closed
// standard streams, and the privileges a run keeps while it waits.
#include "support/child_files.h"
#include "support/child_process.h"
#include "support/expected_frame.h"
#include "support/narrow_port.h"
#include "support/other_user.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/target_program.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <grp.h>
#include <linux/capability.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

const std::string SYNTHSET = SIM_DIR "/synthset";
const std::string CHANSET1 = SIM_DIR "/chanset1";
const std::string SHIFT = "Shift (kHz)     ? ";
const std::string REPORT_433425 =
    "Pll TX         433425 \r\n"
    "CntN=          541          CntA=          50 \r\n"
    "Pll RX         412025 \r\n"
    "CntN=          515          CntA=          2 \r\n";
const std::string TWO_CYCLES = "0\r433425\r0\r433425\r";

struct Scratch {
  std::string dir = make_scratch_dir("port_programs");
  ~Scratch() { std::filesystem::remove_all(dir); }
  std::string path(const std::string& name) const { return dir + "/" + name; }
};

struct Finished {
  ChildEnd end;
  std::string out, err;
};

// Runs program with stdin from a file of answers and fds.port as its fd 3
// (-1: closed); out and err to files unless closed (-2 closes them).
Finished run_with_port(const Scratch& s, const std::string& program, const std::string& answers, int port,
                       bool stdout_closed = false) {
  write_file(s.path("in"), answers);
  const int in = open_for_reading(s.path("in"));
  ChildFiles files = open_child_files(s.dir, "", PortFile::left_out);
  ChildFds fds = child_fds(in, files, port);
  if (stdout_closed) fds.out = -1;
  const pid_t pid = start_child(program, fds);
  Finished f;
  f.end = wait_child(pid, milliseconds(10000));
  close(in);
  const ChildTexts texts = close_and_read(files);
  f.out = texts.out;
  f.err = texts.err;
  return f;
}

int exit_status(const ChildEnd& end) { return end.ended && WIFEXITED(end.status) ? WEXITSTATUS(end.status) : -1; }

void expect_one_line(const std::string& err, const std::string& start, const std::string& part) {
  EXPECT_EQ(0u, err.find(start)) << err;
  EXPECT_NE(std::string::npos, err.find(part)) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
}

// A port write that fails ends the run there, before any further byte or
// console output, with status 1 and one line on standard error.
TEST(PortWriteFailure, EndsTheRunAtTheFirstFailedByte) {
  const Scratch s;
  write_file(s.path("readonly"), "");
  const struct {
    const char* what;
    std::string path;
    int flags;
    const char* error;
  } ports[] = {
      {"a full device", "/dev/full", O_WRONLY, "No space left on device"},
      {"a file open only for reading", s.path("readonly"), O_RDONLY, "Bad file descriptor"},
  };
  const struct {
    std::string program;
    std::string answers;
    std::string out;  // everything up to the first port byte
  } runs[] = {
      {CHANSET1, "", "Impostata frequenza  433425  Mhz...\r\n"},
      // The first report, then nothing: no second prompt, no second frame.
      {SYNTHSET, TWO_CYCLES, "\a" + SHIFT + "0\r\nFrequenza (kHz) ? 433425\r\n" + REPORT_433425},
  };
  for (const auto& port : ports) {
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(port.what) + ", " + run.program);
      const int fd = open(port.path.c_str(), port.flags | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const Finished f = run_with_port(s, run.program, run.answers, fd);
      close(fd);
      EXPECT_EQ(1, exit_status(f.end)) << describe_status(f.end.status);
      EXPECT_EQ(run.out, f.out);
      const std::string name = std::filesystem::path(run.program).filename();
      expect_one_line(f.err, name + ": ", std::string("the simulated port (fd 3): write failed: ") + port.error);
    }
  }
  EXPECT_EQ("", read_file(s.path("readonly")));
}

// On a terminal, the failed write still leaves the settings as they were
// and the cursor shown.
TEST(PortWriteFailure, LeavesTheTerminalAsItWas) {
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  PtySession s = start_on_pty(SYNTHSET, full);
  close(full);
  ASSERT_TRUE(pump_until_output(s, SHIFT, milliseconds(5000)));
  type_keys(s, "0\r433425\r");
  pump_until_exit(s, milliseconds(5000));
  ASSERT_TRUE(s.end.ended);
  EXPECT_EQ("exit 1", describe_status(s.end.status));
  EXPECT_TRUE(same_settings(s.settings_before, settings_now(s)));
  EXPECT_EQ('h', last_cursor_sequence(s.output)) << "the cursor is left hidden";
  EXPECT_NE(std::string::npos, s.output.find("write failed: No space left on device")) << s.output;
  close_pty(s);
}

// A closed standard stream is /dev/null from the start: the console's
// bytes go nowhere, and the port gets its frames and nothing else.
TEST(ClosedStandardStreams, ThePortGetsTheFramesAndNothingElse) {
  const Scratch s;
  const std::string frame = expected_frame(541, 515, 50, 2);
  const struct {
    const char* what;
    std::string program;
    std::string answers;
    bool stdin_closed, stdout_closed;
    std::string port;
  } cases[] = {
      {"chanset1 >&-", CHANSET1, "", false, true, frame},
      {"synthset >&- <answers", SYNTHSET, TWO_CYCLES, false, true, frame + frame},
      {"synthset <&-: an immediate end of input", SYNTHSET, "", true, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int port = open_fresh(s.path("port"));
    Finished f;
    if (c.stdin_closed) {
      const int out = open_fresh(s.path("out"));
      const pid_t pid = start_child(c.program, {-1, out, -1, port});
      f.end = wait_child(pid, milliseconds(10000));
      f.out = read_file(s.path("out"));
      close(out);
      EXPECT_NE(std::string::npos, f.out.find("Input past end of file")) << f.out;
    } else {
      f = run_with_port(s, c.program, c.answers, port, c.stdout_closed);
    }
    close(port);
    EXPECT_EQ(0, exit_status(f.end)) << describe_status(f.end.status);
    const std::string sent = read_file(s.path("port"));
    EXPECT_EQ(c.port.size(), sent.size());
    EXPECT_TRUE(c.port == sent) << "the port got other bytes than the frames";
  }
}

// Lines of /proc/PID/status whose names are given, "Name:\tvalue" each.
std::string status_fields(pid_t pid, std::initializer_list<const char*> names) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  std::string line, found;
  while (std::getline(status, line))
    for (const char* name : names)
      if (line.rfind(std::string(name) + ":", 0) == 0) found += line + "\n";
  return found;
}

bool wait_until_asleep(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (child_state(pid) == 'S') return true;
    std::this_thread::sleep_for(milliseconds(5));
  }
  return false;
}

// With its standard output closed at start, synthset waits for its input
// with /dev/null there, not the port nor anything else it opened.
TEST(ClosedStandardStreams, WaitsWithDevNullAsItsStandardOutput) {
  int answers[2];
  ASSERT_EQ(0, pipe2(answers, O_CLOEXEC));
  const pid_t pid = start_child(SYNTHSET, {answers[0], -1, -1, -1});
  close(answers[0]);
  ASSERT_TRUE(wait_until_asleep(pid));
  const std::string link = "/proc/" + std::to_string(pid) + "/fd/";
  EXPECT_EQ("/dev/null", std::filesystem::read_symlink(link + "1").string());
  EXPECT_EQ("/dev/null", std::filesystem::read_symlink(link + "2").string());
  close(answers[1]);
  EXPECT_EQ(0, exit_status(wait_child(pid, milliseconds(5000))));
}

// A file-size limit on the console's file makes its writes fail with
// EFBIG past the limit, as with /dev/full: the load goes out all the same
// and the run ends as it would have. Sent by another process, SIGXFSZ (the
// signal of such a write) and SIGPIPE change nothing either.
TEST(FileSizeLimit, TheLoadGoesOutAsWithAFullConsole) {
  const Scratch s;
  const std::string frame = expected_frame(541, 515, 50, 2);
  const struct {
    std::string program;
    std::string answers;
    rlim_t limit;
    std::string frames;
  } runs[] = {
      {CHANSET1, "", 0, frame},
      {CHANSET1, "", 10, frame},
      {SYNTHSET, TWO_CYCLES, 0, frame + frame},
      {SYNTHSET, TWO_CYCLES, 30, frame + frame},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.program + ", limit " + std::to_string(run.limit) + " bytes");
    write_file(s.path("in"), run.answers);
    const int in = open_for_reading(s.path("in"));
    ChildFiles files = open_child_files(s.dir, "", PortFile::left_out);
    int port[2];
    ASSERT_EQ(0, pipe2(port, O_CLOEXEC));
    const rlim_t limit = run.limit;
    const pid_t pid = start_prepared(run.program, child_fds(in, files, port[1]), [limit] {
      const rlimit small{limit, limit};
      return setrlimit(RLIMIT_FSIZE, &small) == 0;
    });
    close(port[1]);
    const ChildEnd end = wait_child(pid, milliseconds(10000));
    char bytes[512];
    const ssize_t n = read(port[0], bytes, sizeof bytes);
    close(port[0]);
    close(in);
    const ChildTexts texts = close_and_read(files);
    EXPECT_EQ(0, exit_status(end)) << describe_status(end.status);
    EXPECT_EQ(run.frames, std::string(bytes, n > 0 ? static_cast<std::size_t>(n) : 0));
    EXPECT_EQ(run.limit, texts.out.size());
    EXPECT_EQ("", texts.err);
  }

  int answers[2];
  ASSERT_EQ(0, pipe2(answers, O_CLOEXEC));
  const int port = open_fresh(s.path("port"));
  const pid_t pid = start_child(SYNTHSET, {answers[0], -1, -1, port});
  close(answers[0]);
  ASSERT_TRUE(wait_until_asleep(pid));
  for (const int signal_number : {SIGXFSZ, SIGPIPE}) {
    kill(pid, signal_number);
    std::this_thread::sleep_for(milliseconds(100));
    ChildEnd end;
    EXPECT_FALSE(child_ended(pid, end)) << signal_number << " ended synthset: " << describe_status(end.status);
  }
  EXPECT_EQ(static_cast<ssize_t>(TWO_CYCLES.size()), write(answers[1], TWO_CYCLES.data(), TWO_CYCLES.size()));
  close(answers[1]);
  EXPECT_EQ(0, exit_status(wait_child(pid, milliseconds(5000))));
  close(port);
  EXPECT_EQ(frame + frame, read_file(s.path("port")));
}

// Reads fd until its end, a little at a time with pauses between, as a
// slow reader does.
std::string read_slowly(int fd) {
  std::string bytes;
  char buffer[512];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return bytes;
    bytes.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

// A pipe whose writing end is set O_NONBLOCK (the flag belongs to the
// open pipe, so the program gets it as it is) and that fills up: a write
// that finds it full fails with EAGAIN, which means to wait until it can
// be written, not to give up. On standard output every byte arrives; on a
// twin's fd 3 the frame goes out whole. Either way the status is 0.
TEST(NonBlockingOutput, EveryByteArrives) {
  const Scratch s;
  const std::string frame = expected_frame(541, 515, 50, 2);
  std::string cycles;
  std::string frames;
  for (int i = 0; i < 1000; ++i) {
    cycles += "0\r433425\r";
    frames += frame;
  }
  const struct {
    std::string what;
    std::string program;
    std::string answers;
    bool on_stdout;  // the pipe on standard output, else on fd 3
    std::string frames;
  } runs[] = {
      {"standard output", SYNTHSET, cycles, true, frames},
      {"fd 3", SYNTHSET, cycles, false, frames},
      {"fd 3", CHANSET1, "", false, frame},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.program + ", the pipe on " + run.what);
    // What the same run writes to files.
    const int reference_port = open_fresh(s.path("reference-port"));
    const Finished reference = run_with_port(s, run.program, run.answers, reference_port);
    close(reference_port);
    ASSERT_EQ(0, exit_status(reference.end));
    ASSERT_EQ(run.frames, read_file(s.path("reference-port")));

    write_file(s.path("in"), run.answers);
    const int in = open_for_reading(s.path("in"));
    ChildFiles files = open_child_files(s.dir);
    // One page with room for 20 bytes: full nearly all the time, and full
    // inside the first frame.
    NarrowPort pipe;
    ASSERT_TRUE(open_narrow_port(pipe, 20));
    ASSERT_EQ(0, fcntl(pipe.write_end, F_SETFL, O_NONBLOCK));
    ChildFds fds = child_fds(in, files);
    (run.on_stdout ? fds.out : fds.port) = pipe.write_end;
    const pid_t pid = start_child(run.program, fds);
    close(pipe.write_end);
    pipe.write_end = -1;
    // The reader starts once the pipe is full (or the program has ended).
    (void)wait_port_blocked(pipe, pid, milliseconds(2000));
    const std::string arrived = read_slowly(pipe.read_end).substr(pipe.filler);
    close_narrow_port(pipe);
    const ChildEnd end = wait_child(pid, milliseconds(60000));
    close(in);
    const ChildTexts texts = close_and_read(files);
    EXPECT_EQ(0, exit_status(end)) << describe_status(end.status);
    EXPECT_EQ("", texts.err);
    if (run.on_stdout) {
      EXPECT_TRUE(arrived == reference.out) << arrived.size() << " of " << reference.out.size() << " bytes arrived";
      EXPECT_TRUE(texts.port == run.frames) << "the port differs";
    } else {
      EXPECT_TRUE(arrived == run.frames) << arrived.size() << " of " << run.frames.size() << " port bytes arrived";
      EXPECT_EQ(reference.out, texts.out);
    }
  }
}

// Standard output a pipe that nobody reads, full from the start or once
// the first cycle's report is in: the console's write blocks. That is a
// wait like the keyboard's, where the held-back signals are let in: each
// ends the program at once, by that signal, with whole frames only on the
// port.
TEST(BlockedConsole, SignalsEndTheProgramWhileItsWriteWaits) {
  const Scratch s;
  const struct {
    std::string program;
    std::string answers;
    std::size_t room;
  } runs[] = {
      {CHANSET1, "", 0},
      {SYNTHSET, TWO_CYCLES, 0},
      {SYNTHSET, TWO_CYCLES, 300},
  };
  for (const auto& run : runs) {
    for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGSEGV}) {
      SCOPED_TRACE(run.program + ", room for " + std::to_string(run.room) + " bytes, " + std::to_string(signal_number));
      write_file(s.path("in"), run.answers);
      const int in = open_for_reading(s.path("in"));
      const int err = open_fresh(s.path("err"));
      const int port = open_fresh(s.path("port"));
      NarrowPort console;
      ASSERT_TRUE(open_narrow_port(console, run.room));
      const pid_t pid = start_child(run.program, {in, console.write_end, err, port});
      close(console.write_end);
      console.write_end = -1;
      // A write that does not fit waits whole (the pipe keeps writes of up
      // to a page in one piece), so the pipe need not be full.
      const std::string frames_before = run.room == 0 ? "" : expected_frame(541, 515, 50, 2);
      bool blocked = false;
      for (int i = 0; i < 2000 && !blocked; ++i) {
        std::this_thread::sleep_for(milliseconds(5));
        blocked = child_state(pid) == 'S' && file_size(port) == static_cast<long>(frames_before.size());
      }
      kill(pid, signal_number);
      const ChildEnd end = wait_child(pid, milliseconds(2000));
      close_narrow_port(console);
      for (const int fd : {in, err, port}) close(fd);
      EXPECT_TRUE(blocked) << "the console's write never blocked";
      EXPECT_TRUE(end.ended && WIFSIGNALED(end.status) && WTERMSIG(end.status) == signal_number)
          << (end.ended ? describe_status(end.status) : "still waiting 2 s after the signal");
      const std::string frames = read_file(s.path("port"));
      EXPECT_EQ(frames_before, frames) << frames.size() << " port bytes";
      EXPECT_EQ("", without_emulator_report(read_file(s.path("err"))));
    }
  }
}

// A copy of the twin that user NOBODY can reach and run, wherever the
// build folder lies; set-user-ID and set-group-ID root when asked.
std::string reachable_copy(const Scratch& s, bool setuid_root) {
  const std::string copy = s.path("synthset");
  std::filesystem::copy_file(SYNTHSET, copy);
  if (chmod(s.dir.c_str(), 0755) != 0) return "";
  if (setuid_root && (chown(copy.c_str(), 0, 0) != 0 || chmod(copy.c_str(), 06755) != 0)) return "";
  return copy;
}

// Starts program as user NOBODY, prepared by setup in the child, with its
// input on a pipe; returns the status fields read while it waits at its
// first prompt, then ends it by closing its input.
std::string fields_while_waiting(const std::string& program, const std::function<bool()>& setup, int* status) {
  int answers[2];
  if (pipe2(answers, O_CLOEXEC) != 0) return "no pipe";
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = start_prepared(program, {answers[0], null, null, -1}, setup);
  close(answers[0]);
  close(null);
  std::string fields = wait_until_asleep(pid) ? status_fields(pid, {"Uid", "Gid", "CapInh", "CapPrm", "CapEff", "CapAmb"})
                                              : "never waited";
  close(answers[1]);
  *status = exit_status(wait_child(pid, milliseconds(5000)));
  return fields;
}

const std::string NOBODY_NOTHING_LEFT =
    "Uid:\t65534\t65534\t65534\t65534\n"
    "Gid:\t65534\t65534\t65534\t65534\n"
    "CapInh:\t0000000000000000\n"
    "CapPrm:\t0000000000000000\n"
    "CapEff:\t0000000000000000\n"
    "CapAmb:\t0000000000000000\n";

// A user given CAP_SYS_RAWIO as an ambient capability (the way to let a
// user do direct I/O without root) has no capability left while waiting.
TEST(Privileges, AnAmbientCapabilityIsGoneWhileWaiting) {
  if (!have_capability(CAP_SYS_RAWIO) || !have_capability(CAP_SETUID) || !have_capability(CAP_SETGID))
    GTEST_SKIP() << "needs CAP_SYS_RAWIO, CAP_SETUID and CAP_SETGID to hand CAP_SYS_RAWIO on to a user";
  const Scratch s;
  const std::string copy = reachable_copy(s, false);
  ASSERT_FALSE(copy.empty());
  const auto ambient_rawio = [] {
    if (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
    if (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
        setresuid(NOBODY, NOBODY, NOBODY) != 0)
      return false;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    data[0].permitted = data[0].effective = data[0].inheritable = 1u << CAP_SYS_RAWIO;
    if (syscall(SYS_capset, &header, data) != 0) return false;
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_RAWIO, 0, 0) == 0;
  };
  int status = -1;
  EXPECT_EQ(NOBODY_NOTHING_LEFT, fields_while_waiting(copy, ambient_rawio, &status));
  EXPECT_EQ(0, status);
}

// Installed set-user-ID and set-group-ID root and run by a user: while it
// waits, every id is the user's (real, effective, saved, file system) and
// no capability is left.
TEST(Privileges, SetUserIdRootRunByAUserKeepsNothingWhileWaiting) {
  if (geteuid() != 0 || !have_capability(CAP_SETUID) || !have_capability(CAP_SETGID))
    GTEST_SKIP() << "needs root, with CAP_SETUID and CAP_SETGID, to install a set-user-ID root copy";
  const Scratch s;
  const std::string copy = reachable_copy(s, true);
  ASSERT_FALSE(copy.empty());
  int status = -1;
  EXPECT_EQ(NOBODY_NOTHING_LEFT, fields_while_waiting(copy, become_nobody, &status));
  EXPECT_EQ(0, status);
}

}  // namespace
