/*
 * Makes a pipe nearly full with filler bytes, so that a child writing to it goes to sleep partway
 * through its frame, and signals the child just there. The run opens the pipe, starts the child,
 * waits for the block, sends the signal, and only then drains the pipe and collects the child. The
 * count of unread filler in the port carries over between drains, so the filler is dropped once
 * and only the child's bytes come back.
 */
#include "narrow_port.h"

#include "child_process.h"
#include "signal_senders.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

bool open_narrow_port(NarrowPort& port, std::size_t room) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  port.read_end = fds[0];
  port.write_end = fds[1];
  // One page: the bytes of small writes gather in it, so it is full when
  // exactly its size is in it.
  const int size = fcntl(port.write_end, F_SETPIPE_SZ, 4096);
  // The kernel may give more than was asked for, so the size it returns is taken as the capacity.
  // With 4096 and a room of 10, the filler is 4086 bytes.
  if (size <= 0 || static_cast<std::size_t>(size) <= room) return false;
  port.capacity = static_cast<std::size_t>(size);
  port.filler = port.capacity - room;
  port.filler_unread = port.filler;
  const std::string filler(port.filler, '\x7f');
  if (write(port.write_end, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) return false;
  int queued = 0;
  return ioctl(port.read_end, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) == port.filler;
}

bool wait_port_blocked(const NarrowPort& port, pid_t pid, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    int queued = 0;
    // Both conditions are needed: a full pipe alone may be seen before the child sleeps, and a
    // sleeping child may be waiting for something else.
    if (ioctl(port.read_end, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) == port.capacity &&
        child_state(pid) == 'S')
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

std::string drain_narrow_port(NarrowPort& port, std::chrono::milliseconds limit, std::size_t wanted) {
  std::string bytes;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (bytes.size() < wanted) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fd{port.read_end, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[8192];
    // No more than the filler and the bytes wanted: what follows stays in
    // the pipe.
    const std::size_t still = wanted - bytes.size();
    // The first case also keeps the sum from overflowing when wanted is the largest size_t. With
    // 4086 filler bytes unread and 3 wanted, at most 4089 are read: 4086 are skipped and 3 kept.
    const std::size_t most = still >= sizeof buffer ? sizeof buffer : std::min(sizeof buffer, port.filler_unread + still);
    const ssize_t n = read(port.read_end, buffer, most);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const std::size_t skipped = std::min(port.filler_unread, static_cast<std::size_t>(n));
    port.filler_unread -= skipped;
    bytes.append(buffer + skipped, static_cast<std::size_t>(n) - skipped);
  }
  return bytes;
}

void close_narrow_port(NarrowPort& port) {
  for (int* fd : {&port.read_end, &port.write_end}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

SignalledInsideFrame signal_inside_frame(const std::string& path, int in_fd, int out_fd, int err_fd,
                                         std::size_t room, int signal_number, SignalSender how) {
  using std::chrono::milliseconds;
  SignalledInsideFrame r;
  NarrowPort port;
  if (!open_narrow_port(port, room)) {
    close_narrow_port(port);
    return r;
  }
  const pid_t pid = start_child(path, {in_fd, out_fd, err_fd, port.write_end});
  // While the test holds a write end itself, a read never reports the end of the pipe, and the
  // drain would run to its limit.
  close(port.write_end);
  port.write_end = -1;
  r.blocked = wait_port_blocked(port, pid, milliseconds(10000));
  if (r.blocked) r.delivered = deliver_signal(pid, signal_number, how);
  if (r.delivered) {
    // Long enough for a signal that ends the program at once to do so.
    std::this_thread::sleep_for(milliseconds(100));
    ChildEnd early;
    r.ended_before_drain = child_ended(pid, early);
    if (r.ended_before_drain) r.end = early;
  }
  if (r.delivered) r.frame = drain_narrow_port(port, milliseconds(10000));
  // An end already found before the drain is kept, not waited for again.
  if (!r.ended_before_drain) r.end = r.delivered ? wait_child(pid, milliseconds(5000)) : wait_child(pid, milliseconds(0));
  close_narrow_port(port);
  return r;
}
