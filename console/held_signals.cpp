#include "held_signals.h"

#include "ending_signals.h"

#include <cstring>
#include <ucontext.h>
#include <unistd.h>

// Built with the address sanitizer (GCC says so with a macro, clang with
// __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define HELD_SIGNALS_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HELD_SIGNALS_SANITIZED 1
#endif
#endif

namespace {

// TERMINATING_SIGNALS and CRASH_SIGNALS are in ending_signals.h.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
// Ignored: a console write that fails (a pipe nobody reads any more, a
// file past the file-size limit) fails with an error and is ignored, and
// must not end the program before its load.
constexpr int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};
// Every other signal is held back: these end nothing, or cannot be caught.
constexpr int NOT_HELD[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGURG, SIGWINCH, SIGPIPE, SIGXFSZ};

struct Held {
  // Every signal held back: the terminating ones, the crash ones, the
  // stops and SIGCONT. Once the handlers are in, less those ignored at
  // start.
  sigset_t all;
  sigset_t started_with;  // the mask the program was started with
  sigset_t waiting;       // the mask while waiting, once the handlers are in
  bool handlers = false;  // the handlers are in (see signals_start)
  bool taking = false;    // inside signals_take: a hook's own waits take nothing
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

// The port and the terminal put back, then the end by the signal's own
// default action (below).
[[noreturn]] void end_by_signal(int signal_number);

// The crash signals cannot be blocked: the kernel ends a program whose
// fault signal is blocked at once, without its handler, and the terminal
// would stay raw. So they come here, and what they are decides. Sent by
// another process (the kernel's codes for kill, sigqueue and tgkill are 0
// or less), one is held back as a blocked signal is: sent again to the
// program itself, and blocked by the mask that the return from here puts
// back, so that it waits, pending, for the next wait or signals_take, like
// any other. The program's own raise or abort (its own process ID with the
// codes of kill and tgkill, which no other process can give) and a real
// fault put the terminal back and end the program at once.
void crash(int signal_number, siginfo_t* info, void* context) {
  const bool own = (info->si_code == SI_USER || info->si_code == SI_TKILL) && info->si_pid == getpid();
  // The program's own sending again, below, comes back here as its own.
  if (info->si_code <= 0 && (!own || received[signal_number] != 0)) {
    record(signal_number);
    sigaddset(&static_cast<ucontext_t*>(context)->uc_sigmask, signal_number);
    kill(getpid(), signal_number);
    return;
  }
  end_by_signal(signal_number);
}

// Installs the handler, unless whoever started the program chose to ignore
// the signal: it then stays ignored and is not held back, so the kernel
// keeps dropping it. The signal is blocked meanwhile, so it cannot come in
// the moment between the two calls; putting SIG_IGN back drops it if it
// came.
void hold(int signal_number, const struct sigaction& handler) {
  struct sigaction old;  // filled in by sigaction
  if (sigaction(signal_number, &handler, &old) != 0) return;
  if (old.sa_handler == SIG_IGN) {
    sigaction(signal_number, &old, nullptr);
    sigdelset(&held.all, signal_number);
  }
}

// Ignored by whoever started the program: asked only while the handlers
// are not in (afterwards such a signal is no longer in held.all).
bool ignored_at_start(int signal_number) {
  struct sigaction now;  // filled in by sigaction
  return !held.handlers && sigaction(signal_number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

// Came and not yet acted on: recorded by a handler, or still pending (a
// wait that finds input ready returns without delivering what is pending;
// taken off the pending set here). One that was ignored at start is taken
// off and has not come.
bool came(int signal_number, const sigset_t& pending) {
  if (sigismember(&held.all, signal_number) != 1) return false;
  if (received[signal_number] != 0) {
    received[signal_number] = 0;
    return true;
  }
  if (sigismember(&pending, signal_number) != 1) return false;
  const sigset_t just_this = signals_just(signal_number);
  const timespec now{0, 0};
  sigtimedwait(&just_this, nullptr, &now);
  return !ignored_at_start(signal_number);
}

// The default action with the signal let in: the end, or a stop. (A crash
// signal sent from outside may be pending already; standard signals do not
// queue, so raising it again changes nothing.)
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
void for_each_ending(Act act) {
  for (const int s : TERMINATING_SIGNALS) act(s);
  for (const int s : CRASH_SIGNALS) act(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) act(s);
}

// What a program that waits needs: handlers that record a held-back
// signal let in during a wait (its default action would end the program
// with the terminal raw) and the crash handler, which sees a real fault.
// The mask the program was started with stays, plus those held back but
// the crash signals; while waiting: the one it was started with, less
// those held back. Those left ignored keep the state they had. The
// difference is worked out signal by signal (the C library has none), not
// by letting the held ones in for a moment: one that came before the
// handlers were in would be taken then, recorded, and the wait that follows
// would wait on without knowing of it; left pending, the first wait lets
// it in.
void install_handlers() {
  if (held.handlers) return;
  held.handlers = true;
  struct sigaction recording{};
  recording.sa_handler = record;
  sigfillset(&recording.sa_mask);
  for (const int s : TERMINATING_SIGNALS) hold(s, recording);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) hold(s, recording);
  for (const int s : STOP_SIGNALS) hold(s, recording);
  hold(SIGCONT, recording);
  struct sigaction crashing{};
  crashing.sa_sigaction = crash;
  sigemptyset(&crashing.sa_mask);
  crashing.sa_flags = SA_SIGINFO;
  for (const int s : CRASH_SIGNALS) hold(s, crashing);

  sigemptyset(&held.waiting);
  for (int s = 1; s < NSIG; ++s)
    if (sigismember(&held.started_with, s) == 1 && sigismember(&held.all, s) != 1) sigaddset(&held.waiting, s);
  // A crash signal that is pending comes in here and blocks itself again
  // (see crash); the waiting mask, which holds none, lets it in.
  sigset_t blocked;
  sigorset(&blocked, &held.started_with, &held.all);
  for (const int s : CRASH_SIGNALS) sigdelset(&blocked, s);
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
}

}  // namespace

// Nothing but one mask change, and SIGPIPE and SIGXFSZ ignored: a program
// that never waits (a fixed-channel loader) needs no handler at all. Every
// signal it holds back is blocked, so one that comes stays pending until
// signals_take, which acts on it; a real fault, whose signal the kernel
// cannot leave blocked, ends such a program at once, as it should: it has
// no terminal to put back. The handlers go in once a program is to wait.
void signals_start() {
  held = Held{};
  for (auto& r : received) r = 0;
  any_received = 0;
  sigfillset(&held.all);
  for (const int s : NOT_HELD) sigdelset(&held.all, s);
  sigprocmask(SIG_BLOCK, &held.all, &held.started_with);
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  for (const int s : IGNORED_SIGNALS) sigaction(s, &ignore, nullptr);
#ifdef HELD_SIGNALS_SANITIZED
  // The address sanitizer's handlers for SIGSEGV, SIGBUS and SIGFPE take a
  // signal sent from outside for a fault and end the program with a
  // report; the default action, as in the program built without it, ends
  // it by that signal.
  struct sigaction dfl{};
  dfl.sa_handler = SIG_DFL;
  for (const int s : CRASH_SIGNALS) hold(s, dfl);
#endif
}

sigset_t signals_just(int signal_number) {
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  return just_this;
}

void signals_set_hooks(const SignalHooks& hooks) {
  install_handlers();
  held.hooks = hooks;
}

void signals_set_port_release(void (*release)()) {
  install_handlers();
  held.release_port = release;
}

const sigset_t* signals_waiting_mask() {
  install_handlers();
  return &held.waiting;
}

sigset_t signals_let_in(int signal_number) {
  install_handlers();
  const sigset_t just_this = signals_just(signal_number);
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &just_this, &before);
  return before;
}

sigset_t signals_let_all_in() {
  // The mask now is the one the program was started with plus those held
  // back, so this leaves the waiting mask.
  sigset_t before;
  sigprocmask(SIG_UNBLOCK, &held.all, &before);
  return before;
}

bool signals_recorded() { return any_received != 0; }

void signals_take() {
  if (held.taking) return;
  held.taking = true;
  for (;;) {
    sigset_t pending{};
    if (sigpending(&pending) != 0) sigemptyset(&pending);
    // Nearly always nothing has come: one look at the pending set says so.
    // (Compared as bytes: this C library's sigisemptyset reads each word
    // through an int and misses every signal above 32.)
    sigset_t came_held{};
    sigandset(&came_held, &pending, &held.all);
    static const sigset_t none{};
    if (any_received == 0 && std::memcmp(&came_held, &none, sizeof none) == 0) break;
    any_received = 0;
    for_each_ending([&](int s) {
      if (came(s, pending)) end_by_signal(s);
    });
    bool acted = false;
    for (const int s : STOP_SIGNALS) {
      if (!acted && came(s, pending)) {
        stop_for(s);
        acted = true;
      }
    }
    if (!acted && came(SIGCONT, pending)) {
      if (held.hooks.after_continue != nullptr) held.hooks.after_continue();
      acted = true;
    }
    if (!acted) break;
  }
  held.taking = false;
}
