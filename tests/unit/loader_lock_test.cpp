// The loaders' lock between real processes: one holder at a time, the
// holder named to the one refused, and free again as soon as the holder is
// gone, however it ended. Each case has a name of its own, so that tests
// running at once on this machine, and real loaders, never meet.
#include "loader_lock.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class HolderIs { a_loader, bound_only };
enum class HolderEnds { stays, exits, is_killed };

struct Holder {
  pid_t pid = -1;
  int release = -1;  // the holder ends when this closes
};

// Binds the name as a stranger might: no listening, so nobody learns who.
bool bind_only(const std::string& name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address),
                         static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
}

// A process that holds the name and waits until its pipe closes.
Holder start_holder(const std::string& name, HolderIs kind) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return {};
  if (pipe2(release, O_CLOEXEC) != 0) {
    close(ready[0]);
    close(ready[1]);
    return {};
  }
  Holder holder;
  holder.pid = fork();
  if (holder.pid == 0) {
    close(ready[0]);
    close(release[1]);
    LockHolder unused;
    const bool held = kind == HolderIs::a_loader ? take_lock_named(name.c_str(), &unused) == 0 : bind_only(name);
    const char answer = held ? 'y' : 'n';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    char ignored;
    while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  holder.release = release[1];
  char answer = 'n';
  while (holder.pid > 0 && read(ready[0], &answer, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  if (answer != 'y' && holder.pid > 0) kill(holder.pid, SIGKILL);
  return holder;
}

// Ends the holder as asked and reaps it; true when it is gone.
bool end_holder(const Holder& holder, HolderEnds how) {
  if (how == HolderEnds::is_killed) kill(holder.pid, SIGKILL);
  close(holder.release);
  int status = 0;
  while (waitpid(holder.pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

TEST(LoaderLock, OneHolderAtATimeNamedToTheRefusedAndFreeOnceItIsGone) {
  // A forked holder keeps this process's name.
  std::string own_name = read_file("/proc/self/comm");
  own_name = own_name.substr(0, own_name.find('\n'));
  const struct {
    const char* what;
    HolderIs holder;
    HolderEnds ends;
    int error;
    bool named;
  } cases[] = {
      {"a loader holds it: refused, the holder named", HolderIs::a_loader, HolderEnds::stays, EBUSY, true},
      {"a stranger bound the name without listening: refused, unnamed", HolderIs::bound_only, HolderEnds::stays,
       EBUSY, false},
      {"the holder ended: free at once", HolderIs::a_loader, HolderEnds::exits, 0, false},
      {"the holder was killed: free at once, nothing left behind", HolderIs::a_loader, HolderEnds::is_killed, 0,
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "synthloader-test/" + std::to_string(getpid()) + "/" + std::to_string(++n);
    const Holder holder = start_holder(name, c.holder);
    ASSERT_GT(holder.pid, 0);
    if (c.ends != HolderEnds::stays) {
      ASSERT_TRUE(end_holder(holder, c.ends));
    }
    // Taken here, it stays with this process until the test ends.
    LockHolder seen;
    EXPECT_EQ(c.error, take_lock_named(name.c_str(), &seen));
    EXPECT_EQ(c.named ? holder.pid : 0, seen.pid);
    EXPECT_EQ(c.named ? own_name : "", seen.program);
    if (c.ends == HolderEnds::stays) {
      EXPECT_TRUE(end_holder(holder, HolderEnds::exits));
    }
  }
}

}  // namespace
