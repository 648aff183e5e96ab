// The signals whose default action ends a process, listed once for every
// program that must put something right before it ends: the loaders their
// terminal and port, framedecode its temporaries.
#pragma once

#include <csignal>

// Catchable, and their default action ends the process. The realtime
// signals, whose default action is the same, are in the range after them
// (SIGRTMIN to SIGRTMAX, which are not constants).
constexpr int TERMINATING_SIGNALS[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
    SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// The kernel raises these for a fault of the program; other processes may
// send them too.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
