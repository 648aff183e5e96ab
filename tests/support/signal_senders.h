// The ways a signal reaches a program: sent by another process (kill,
// sigqueue, tgkill: the kernel marks them SI_USER, SI_QUEUE, SI_TKILL), or
// raised by the kernel for a real fault of the program itself.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

enum class SignalSender { kill, sigqueue, tgkill, real_fault };

std::string sender_name(SignalSender how);

// Sends signal_number to the process the way given; for a real fault the
// process is made to jump to address 0, which the kernel answers with
// SIGSEGV (signal_number is then ignored). False when that way is not
// possible here (a fault needs ptrace and an x86-64 machine, and the
// program itself, not an emulator running it).
bool deliver_signal(pid_t pid, int signal_number, SignalSender how);

struct SentSignal {
  int signal_number;
  SignalSender how;
};

// Every crash signal sent with kill, some with sigqueue and tgkill,
// terminating ones for comparison, and a real fault (SIGSEGV) last.
std::vector<SentSignal> crash_signal_cases();

// Says, on standard output, that a case which deliver_signal cannot make
// here was left out: "SIGSEGV by a real fault cannot be made here: not tried".
void print_not_tried(const SentSignal& c);
