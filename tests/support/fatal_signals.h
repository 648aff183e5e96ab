// The signals the tests send from outside: every catchable one whose
// default action ends the process, SIGPIPE and SIGXFSZ aside (the programs
// ignore them), and a few realtime signals from both ends of their range.
// Kept apart from the programs' own list, so that one missing there is
// caught here.
#pragma once

#include <csignal>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

// The highest realtime signal this process can send: SIGRTMAX, but under
// an emulator that maps the target's signals onto this machine's (qemu's
// user mode) the last few may have none and cannot be sent at all. Each is
// tried on this process, ignored meanwhile.
inline int highest_sendable_signal() {
  for (int s = SIGRTMAX; s > SIGRTMIN; --s) {
    struct sigaction ignore{};
    struct sigaction old{};
    ignore.sa_handler = SIG_IGN;
    sigaction(s, &ignore, &old);
    const bool sent = kill(getpid(), s) == 0;
    sigaction(s, &old, nullptr);
    if (sent) return s;
  }
  return SIGRTMIN;
}

inline std::vector<int> fatal_signals() {
  return {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,      SIGVTALRM,
          SIGPROF, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN,    SIGRTMIN + 1,
          (SIGRTMIN + SIGRTMAX) / 2,  highest_sendable_signal()};
}

// The signals of a program's faults. Sent by another process they are held
// back like the rest; raised by the kernel for a real fault they end the
// program at once.
inline std::vector<int> crash_signals() { return {SIGABRT, SIGSEGV, SIGBUS, SIGTRAP, SIGSYS, SIGFPE, SIGILL}; }

// The stops a terminal or a shell sends.
inline std::vector<int> stop_signals() { return {SIGTSTP, SIGTTIN, SIGTTOU}; }

inline std::string signal_name(int s) {
  if (s >= SIGRTMIN && s <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(s - SIGRTMIN);
  const char* d = sigabbrev_np(s);
  return d != nullptr ? std::string("SIG") + d : std::to_string(s);
}
