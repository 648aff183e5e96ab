/*
 * Sends a signal to a program in one of several ways, so that tests can check that its handling
 * does not depend on how the signal came. Three ways are system calls that carry the signal
 * number; the fourth makes the program itself fault through ptrace. A false result means the
 * signal could not be sent that way, which a test can report as not tried.
 */
#include "signal_senders.h"

#include "fatal_signals.h"
#include "target_program.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <elf.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Stops the child with ptrace, points its next instruction at address 0,
// with no system call to restart, and lets it go: it faults at once.
bool make_fault(pid_t pid) {
#if defined(__x86_64__)
  // Under an emulator the process is the emulator, whose own fault would
  // be made, not the program's.
  if (target_emulated()) return false;
  // Seizing attaches without stopping the child; the interrupt that follows stops it, and the
  // registers can be reached only once waitpid has seen that stop.
  if (ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) return false;
  bool done = false;
  if (ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0) {
    int status = 0;
    if (waitpid(pid, &status, __WALL) == pid && WIFSTOPPED(status)) {
      user_regs_struct regs{};
      iovec io{&regs, sizeof regs};
      if (ptrace(PTRACE_GETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &io) == 0) {
        regs.rip = 0;
        // The child may have been stopped inside a system call. To restart one, the kernel moves
        // rip back, and the child would then not resume at 0; with -1 here it sees no call to
        // restart.
        regs.orig_rax = static_cast<unsigned long long>(-1);
        done = ptrace(PTRACE_SETREGSET, pid, reinterpret_cast<void*>(NT_PRSTATUS), &io) == 0;
      }
    }
  }
  // Reached after any failure past the seizing too, so the child does not stay traced.
  ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  return done;
#else
  (void)pid;
  return false;
#endif
}

}  // namespace

std::string sender_name(SignalSender how) {
  switch (how) {
    case SignalSender::kill:
      return "kill";
    case SignalSender::sigqueue:
      return "sigqueue";
    case SignalSender::tgkill:
      return "tgkill";
    case SignalSender::real_fault:
      return "a real fault";
  }
  return "?";
}

bool deliver_signal(pid_t pid, int signal_number, SignalSender how) {
  switch (how) {
    case SignalSender::kill:
      return kill(pid, signal_number) == 0;
    case SignalSender::sigqueue:
      return sigqueue(pid, signal_number, sigval{7}) == 0;
    case SignalSender::tgkill:
      // With pid as the thread id as well, the signal goes to the main thread rather than to the
      // process as a whole.
      return syscall(SYS_tgkill, pid, pid, signal_number) == 0;
    case SignalSender::real_fault:
      // The signal number is not used here: the fault decides it, which is why the case list pairs
      // this way with SIGSEGV.
      return make_fault(pid);
  }
  return false;
}

std::vector<SentSignal> crash_signal_cases() {
  std::vector<SentSignal> cases;
  for (const int s : crash_signals()) cases.push_back({s, SignalSender::kill});
  cases.push_back({SIGSEGV, SignalSender::sigqueue});
  cases.push_back({SIGFPE, SignalSender::sigqueue});
  cases.push_back({SIGBUS, SignalSender::tgkill});
  cases.push_back({SIGABRT, SignalSender::tgkill});
  cases.push_back({SIGTERM, SignalSender::sigqueue});
  cases.push_back({SIGINT, SignalSender::kill});
  cases.push_back({SIGSEGV, SignalSender::real_fault});
  return cases;
}

void print_not_tried(const SentSignal& c) {
  std::printf("%s by %s cannot be made here: not tried\n", signal_name(c.signal_number).c_str(),
              sender_name(c.how).c_str());
}
