// The signals the tests send from outside: every catchable one whose
// default action ends the process, SIGPIPE aside (the programs ignore it),
// and a few realtime signals from both ends of their range. Kept apart from
// the programs' own list, so that one missing there is caught here.
#pragma once

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

inline std::vector<int> fatal_signals() {
  return {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2,  SIGALRM,      SIGVTALRM,
          SIGPROF, SIGXCPU, SIGXFSZ,   SIGIO,   SIGPWR,  SIGSTKFLT, SIGRTMIN,    SIGRTMIN + 1,
          (SIGRTMIN + SIGRTMAX) / 2,  SIGRTMAX};
}

// The stops a terminal or a shell sends.
inline std::vector<int> stop_signals() { return {SIGTSTP, SIGTTIN, SIGTTOU}; }

inline std::string signal_name(int s) {
  if (s >= SIGRTMIN && s <= SIGRTMAX) return "SIGRTMIN+" + std::to_string(s - SIGRTMIN);
  const char* d = sigabbrev_np(s);
  return d != nullptr ? std::string("SIG") + d : std::to_string(s);
}
