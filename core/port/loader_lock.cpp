// The lock is a name in the abstract namespace of local sockets (a leading
// NUL byte): there is no file, so no symlink, no file a user puts in a
// shared folder and no leftover of a killed run can stand in for it, keep
// it or be harmed through it; binding the name succeeds for one socket at
// a time, and the kernel frees it when its process ends, however it ends.
// The name is one per network namespace: loaders in separate ones (a
// container, unshare -n) do not see each other's.
#include "loader_lock.h"

#include "file_text.h"
#include "port_names.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* LOCK_NAME = "synthloader/port-" LOAD_PORT_TEXT;

struct LockAddress {
  sockaddr_un address{};
  socklen_t length = 0;
};

LockAddress lock_address(std::string_view name) {
  LockAddress lock;
  lock.address.sun_family = AF_UNIX;
  // sun_path[0] stays NUL: the abstract namespace, where the name is its
  // bytes up to the length given, no NUL after it.
  name = name.substr(0, sizeof lock.address.sun_path - 1);
  std::memcpy(lock.address.sun_path + 1, name.data(), name.size());
  lock.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  return lock;
}

// The holder listens, so whoever connects learns its pid (SO_PEERCRED);
// nobody is ever accepted. A full backlog or a holder that does not
// listen leaves it unseen.
LockHolder holder_of(int fd, const LockAddress& lock) {
  LockHolder holder;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&lock.address), lock.length) != 0) return holder;
  ucred peer{};
  socklen_t length = sizeof peer;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.pid <= 0) return holder;
  holder.pid = peer.pid;
  const std::string comm = "/proc/" + std::to_string(peer.pid) + "/comm";
  const FileText name = file_text(comm.c_str());
  if (name.error == 0) holder.program = name.text.substr(0, name.text.find('\n'));
  return holder;
}

}  // namespace

int take_loader_lock(LockHolder* holder) { return take_lock_named(LOCK_NAME, holder); }

int take_lock_named(const char* name, LockHolder* holder) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return errno;
  const LockAddress lock = lock_address(name);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&lock.address), lock.length) == 0) {
    // Kept open, never closed: the lock lasts as long as the process.
    if (listen(fd, 8) == 0) return 0;
    const int error = errno;
    close(fd);
    return error;
  }
  int error = errno;
  if (error == EADDRINUSE) {
    *holder = holder_of(fd, lock);
    error = EBUSY;
  }
  close(fd);
  return error;
}
