#include "held_signals.h"

#include <cstring>
#include <unistd.h>

namespace {

// Catchable, and their default action ends the process. The realtime
// signals, whose default action is the same, are added at start.
constexpr int TERMINATING_SIGNALS[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGTERM,
    SIGXCPU, SIGXFSZ,   SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

struct Held {
  // Those with the recording handler (not ignored at start): the
  // terminating ones, the stops and SIGCONT, blocked outside the waits.
  sigset_t all;
  sigset_t waiting;      // the mask while waiting
  SignalHooks hooks;
  void (*release_port)() = nullptr;
};
Held held;

volatile std::sig_atomic_t received[NSIG];
// Set with any entry of received: a look at the flags is needed only then.
volatile std::sig_atomic_t any_received = 0;

void record(int signal_number) {
  received[signal_number] = 1;
  any_received = 1;
}

void crash(int signal_number) {
  // SA_RESETHAND has put back the default action and SA_NODEFER lets the
  // signal in again: once the terminal is restored, the program ends the
  // way it would have.
  if (held.release_port != nullptr) held.release_port();
  if (held.hooks.restore != nullptr) held.hooks.restore();
  raise(signal_number);
}

// Installs the recording handler, unless whoever started the program
// chose to ignore the signal: it then stays ignored and is not held back,
// so the kernel keeps dropping it. The signal is blocked meanwhile (see
// signals_start), so it cannot be recorded in the moment between the two
// calls; putting SIG_IGN back drops it if it came.
void hold(int signal_number, const struct sigaction& recording) {
  struct sigaction old;  // filled in by sigaction
  if (sigaction(signal_number, &recording, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) {
    sigaction(signal_number, &old, nullptr);
    sigdelset(&held.all, signal_number);
  }
}

// Came and not yet acted on: recorded by the handler, or still pending (a
// wait that finds input ready returns without delivering what is pending;
// taken off the pending set here).
bool came(int signal_number, const sigset_t& pending) {
  if (received[signal_number] != 0) {
    received[signal_number] = 0;
    return true;
  }
  if (sigismember(&pending, signal_number) != 1) return false;
  const sigset_t just_this = signals_just(signal_number);
  const timespec now{0, 0};
  sigtimedwait(&just_this, nullptr, &now);
  return true;
}

// The default action with the signal let in: the end, or a stop.
void take_default_action(int signal_number) {
  struct sigaction mine{};
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(signal_number, &dfl, &mine);
  raise(signal_number);
  const sigset_t just_this = signals_just(signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  sigprocmask(SIG_BLOCK, &just_this, nullptr);
  sigaction(signal_number, &mine, nullptr);
}

[[noreturn]] void end_by_signal(int signal_number) {
  if (held.release_port != nullptr) held.release_port();
  if (held.hooks.restore != nullptr) held.hooks.restore();
  take_default_action(signal_number);
  _exit(128 + signal_number);
}

void stop_for(int signal_number) {
  if (held.hooks.before_stop != nullptr) held.hooks.before_stop();
  // Here the program stops until it is continued; in a process group that
  // no shell watches over the kernel drops the stop and it goes on at once.
  take_default_action(signal_number);
  sigset_t pending;
  sigpending(&pending);
  (void)came(SIGCONT, pending);
  if (held.hooks.after_continue != nullptr) held.hooks.after_continue();
}

template <typename Act>
void for_each_terminating(Act act) {
  for (const int s : TERMINATING_SIGNALS) act(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) act(s);
}

}  // namespace

void signals_start() {
  held = Held{};
  for (auto& r : received) r = 0;
  any_received = 0;
  // All of them blocked before any handler is in place.
  sigemptyset(&held.all);
  for_each_terminating([](int s) { sigaddset(&held.all, s); });
  for (const int s : STOP_SIGNALS) sigaddset(&held.all, s);
  sigaddset(&held.all, SIGCONT);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held.all, &before);

  struct sigaction recording{};
  recording.sa_handler = record;
  sigfillset(&recording.sa_mask);
  for_each_terminating([&](int s) { hold(s, recording); });
  for (const int s : STOP_SIGNALS) hold(s, recording);
  hold(SIGCONT, recording);

  // From here on: the mask the program was started with, plus those held
  // back. While waiting: the one it was started with, less those held
  // back, which the kernel works out (the C library has no set
  // difference). Those left ignored keep the state they had.
  sigset_t blocked;
  sigorset(&blocked, &before, &held.all);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  sigprocmask(SIG_UNBLOCK, &held.all, nullptr);
  sigprocmask(SIG_SETMASK, &blocked, &held.waiting);

  for (const int s : CRASH_SIGNALS) {
    struct sigaction action{};
    action.sa_handler = crash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(s, &action, nullptr);
  }
  std::signal(SIGPIPE, SIG_IGN);
}

sigset_t signals_just(int signal_number) {
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  return just_this;
}

void signals_set_hooks(const SignalHooks& hooks) { held.hooks = hooks; }

void signals_set_port_release(void (*release)()) { held.release_port = release; }

const sigset_t* signals_waiting_mask() { return &held.waiting; }

void signals_take() {
  for (;;) {
    sigset_t pending{};
    if (sigpending(&pending) != 0) sigemptyset(&pending);
    // Nearly always nothing has come: one look at the pending set says so.
    // (Compared as bytes: this C library's sigisemptyset reads each word
    // through an int and misses every signal above 32.)
    sigset_t came_held{};
    sigandset(&came_held, &pending, &held.all);
    static const sigset_t none{};
    if (any_received == 0 && std::memcmp(&came_held, &none, sizeof none) == 0) return;
    any_received = 0;
    for_each_terminating([&](int s) {
      if (sigismember(&held.all, s) == 1 && came(s, pending)) end_by_signal(s);
    });
    bool acted = false;
    for (const int s : STOP_SIGNALS) {
      if (!acted && sigismember(&held.all, s) == 1 && came(s, pending)) {
        stop_for(s);
        acted = true;
      }
    }
    if (!acted && sigismember(&held.all, SIGCONT) == 1 && came(SIGCONT, pending)) {
      if (held.hooks.after_continue != nullptr) held.hooks.after_continue();
      acted = true;
    }
    if (!acted) return;
  }
}
