// The signals that reach a program from outside: every catchable one whose
// default action ends the process, and the job-control stops. They are
// held back except where the main flow lets them in (signals_take, or a
// wait under signals_waiting_mask), so a load frame always goes out whole
// and the terminal is put back before the program ends or stops. A signal
// that whoever started the program ignored (nohup, a background job of a
// shell without job control) stays ignored. SIGPIPE and SIGXFSZ are
// ignored: a console that has gone away, or a file past its size limit,
// must not end the program before its load. The crash
// signals (SIGSEGV, SIGABRT, ...) are held back like the rest when another
// process sends them; one the kernel raises for a real fault, or the
// program's own abort, puts the terminal back and ends the program at once.
#pragma once

#include <cerrno>
#include <csignal>

// What the terminal does around an end and a stop; any of them may be null.
struct SignalHooks {
  // Puts the terminal back as the program found it. Async-signal-safe: it
  // also runs inside the crash handler.
  void (*restore)() = nullptr;
  // Before the program stops: the terminal put back, the screen left tidy
  // for the shell that takes it over.
  void (*before_stop)() = nullptr;
  // After the program has gone on again (from a stop of its own, or
  // continued from outside after a stop it could not see coming).
  void (*after_continue)() = nullptr;
};

// The first thing a program does. It holds the signals back and no more:
// the handlers a wait needs go in with the hooks, or at the first wait.
void signals_start();
// For a program that waits and has a terminal to put back; its handlers go
// in here.
void signals_set_hooks(const SignalHooks& hooks);
// Gives the port back where a signal ends the program (the end by a held-
// back signal, and the crash handler), as atexit does on the other ends.
// Async-signal-safe; may be null. Only for a port that has something to
// give back: the handlers go in here, so that every end, a real fault's
// and one in a console write's wait included, passes through the release.
void signals_set_port_release(void (*release)());

// The signal mask to wait under: the held-back signals let in.
const sigset_t* signals_waiting_mask();

// The set of just this one signal.
sigset_t signals_just(int signal_number);

// Lets one held-back signal in (the handlers in place first); the mask
// before, to put back.
sigset_t signals_let_in(int signal_number);

// Lets every held-back signal in, as a wait does (the handlers are not
// put in for it: a program without them takes each signal's default action
// there); the mask before, to put back.
sigset_t signals_let_all_in();

// Runs call(), then puts the mask before back, errno as the call left it.
template <typename Call>
auto signals_hold_again_after(const sigset_t& before, Call call) {
  const auto result = call();
  const int call_errno = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = call_errno;
  return result;
}

// Runs call() with one held-back signal let in, and holds it back again
// after. For the stops the kernel sends in answer to a call itself
// (SIGTTOU to a tcsetattr, SIGTTIN to a read from the background):
// recorded as any other, taken at the next signals_take.
template <typename Call>
auto signals_let_in_during(int signal_number, Call call) {
  return signals_hold_again_after(signals_let_in(signal_number), call);
}

// Runs call() with every held-back signal let in, and holds them back
// again after. For a call that may block outside a frame, such as a
// console write to a pipe nobody reads, where a signal must still end or
// stop the program: a handler's signal makes the call return early
// (EINTR), and signals_take acts on it.
template <typename Call>
auto signals_let_all_in_during(Call call) {
  return signals_hold_again_after(signals_let_all_in(), call);
}

// Whether a handler has recorded a signal since the last signals_take:
// after a call with the signals let in, the only way one can have come.
bool signals_recorded();

// Acts on the held-back signals that have come: a terminating one ends the
// program by that very signal once the terminal is restored; a stop stops
// it the same way and, once it goes on, after_continue runs; a SIGCONT
// alone runs after_continue. Returns when nothing more is waiting.
void signals_take();
