// A program started as a real process on descriptors the test chooses
// (files, pipes, a terminal), and its end: how, how fast, how big it got.
//
// No process outlives the test that started it. A test process is the
// subreaper of all it starts (PR_SET_CHILD_SUBREAPER), so a process whose
// parent has gone (a tmux server, a program whose shell was killed) comes
// back to it rather than to init; at the end of every test, passed or
// failed, each process still left of it is killed with SIGKILL, with its
// process group when it leads one, and reaped (a line on standard error
// names each one that was still running).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The child's descriptors 0 to 3; -1 leaves that number closed.
struct ChildFds {
  int in = -1;
  int out = -1;
  int err = -1;
  int port = -1;
};

// Starts path with fds as its descriptors 0 to 3 and nothing else open,
// every signal at its default action and unblocked, and no core files.
// With a terminal given, the child leads a session of its own with that
// terminal as its controlling terminal, as a login shell's child would.
pid_t start_child(const std::string& path, const ChildFds& fds, int controlling_terminal = -1);

// The same with arguments (argv[0] is the program's path) and, when asked,
// in a process group of its own within this session: the child of a shell
// with job control, whose stop signals really stop it.
pid_t start_command(const std::vector<std::string>& argv, const ChildFds& fds, bool own_process_group);

// The same, with setup run in the child just before the exec (to give up
// privileges, say); when it returns false the child exits with 126.
pid_t start_prepared(const std::string& path, const ChildFds& fds, const std::function<bool()>& setup);
pid_t start_prepared(const std::vector<std::string>& argv, const ChildFds& fds, const std::function<bool()>& setup);

struct ChildEnd {
  bool ended = false;  // false: still running at the limit, then killed with SIGKILL
  int status = 0;      // as waitpid reports it
  long peak_rss_kib = 0;  // rusage: an upper bound, see peak_resident_kib
  std::chrono::microseconds waited{0};  // from the call until the child was gone
};

// Has the child ended? Collects it when it has.
bool child_ended(pid_t pid, ChildEnd& end);

// Waits, however long it takes, for the child to end; its waitpid status.
int reap_child(pid_t pid);
// Kills the child with SIGKILL (and its process group, when it leads one)
// and collects it; its waitpid status.
int kill_and_reap(pid_t pid);

// Waits up to limit for the child to end.
ChildEnd wait_child(pid_t pid, std::chrono::milliseconds limit);

// Waits up to limit for the child to stop or end: true when it stopped
// (it is left stopped), false when it ended (end tells how) or the limit
// passed (end.ended is false then, and the child still runs).
bool wait_stopped_or_ended(pid_t pid, std::chrono::milliseconds limit, ChildEnd& end);

// The running child's peak resident size (VmHWM), 0 when it cannot be
// read. Unlike the rusage figure, which also holds what the starting test
// process had when it forked, this is the program's own.
long peak_resident_kib(pid_t pid);

// The child's state letter from /proc: 'S' asleep (waiting for input, say),
// 'R' running, 'Z' ended and not yet collected; 0 when it cannot be read.
char child_state(pid_t pid);

// Any process as /proc/PID/stat shows it; nothing when it is not there.
struct ProcessStat {
  pid_t pid = 0;
  char state = 0;
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};
std::optional<ProcessStat> process_stat(pid_t pid);
// The processes there now for which keep holds.
std::vector<pid_t> processes_where(const std::function<bool(const ProcessStat&)>& keep);

// "exit 0", "signal 15", ... for failure messages.
std::string describe_status(int status);
