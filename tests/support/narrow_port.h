// A port descriptor that fills up inside a frame: a pipe whose buffer has
// room for only a few more bytes, so that the twin writing its frame to it
// blocks at a chosen byte until the test drains the pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>

#include "child_process.h"

struct NarrowPort {
  int read_end = -1;
  int write_end = -1;  // the child's fd 3; the test closes its copy once the child has it
  std::size_t filler = 0;  // bytes the test put in first
  std::size_t filler_unread = 0;
  std::size_t capacity = 0;
};

// A pipe of one page with all but room bytes taken; false when the pipe
// cannot be made that small.
bool open_narrow_port(NarrowPort& port, std::size_t room);

// Waits until the pipe is full and the child sleeps in its write; false at
// the limit.
bool wait_port_blocked(const NarrowPort& port, pid_t pid, std::chrono::milliseconds limit);

// Reads the pipe to its end (every writer gone), or until wanted bytes of
// the child's have come, and gives back what the child wrote, the filler
// left out; stops at the limit.
std::string drain_narrow_port(NarrowPort& port, std::chrono::milliseconds limit,
                              std::size_t wanted = static_cast<std::size_t>(-1));

void close_narrow_port(NarrowPort& port);

enum class SignalSender;

// One run of a program whose frame blocks at byte room + 1, signalled there.
struct SignalledInsideFrame {
  bool blocked = false;    // the program got to the full port
  bool delivered = false;  // the signal could be sent that way here
  bool ended_before_drain = false;  // gone before the port was read
  std::string frame;       // what it wrote to the port
  ChildEnd end;
};

// Starts path with in_fd, out_fd and err_fd as its standard streams and the
// narrow port as fd 3, signals it once it blocks there, waits a little,
// then drains the port and collects the program.
SignalledInsideFrame signal_inside_frame(const std::string& path, int in_fd, int out_fd, int err_fd,
                                         std::size_t room, int signal_number, SignalSender how);
