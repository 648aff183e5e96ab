// The loaders' lock between real processes: one holder at a time, the
// holder named to the one refused (pid, program, user), free again as soon
// as the holder is gone however it ended; never held by another user, and
// never taken in a folder or file that another user could stand in for.
// Each case has a folder of its own, so that tests running at once on this
// machine, and real loaders, never meet.
#include "loader_lock.h"

#include "node_access.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

enum class HolderEnds { stays, exits, is_killed };

struct Holder {
  pid_t pid = -1;
  int release = -1;  // the holder ends when this closes
};

// A process that takes the lock in folder (as another user, when uid is
// not -1) and waits until its pipe closes; pid -1 when it could not take it.
Holder start_holder(const std::string& folder, uid_t uid = static_cast<uid_t>(-1), int* error = nullptr) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return {};
  Holder holder;
  holder.pid = fork();
  if (holder.pid == 0) {
    close(ready[0]);
    close(release[1]);
    if (uid != static_cast<uid_t>(-1) && (setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0)) _exit(2);
    LockTrouble unused;
    const int taken = take_lock_in(folder, "port.lock", &unused);
    if (write(ready[1], &taken, sizeof taken) != sizeof taken) _exit(2);
    char ignored;
    while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  holder.release = release[1];
  int taken = -2;
  while (holder.pid > 0 && read(ready[0], &taken, sizeof taken) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  if (error != nullptr) *error = taken;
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

std::string own_program() {
  const std::string name = read_file("/proc/self/comm");
  return name.substr(0, name.find('\n'));
}

TEST(LoaderLock, OneHolderAtATimeNamedToTheRefusedAndFreeOnceItIsGone) {
  const struct {
    const char* what;
    HolderEnds ends;
    int error;
  } cases[] = {
      {"a loader holds it: refused, the holder named", HolderEnds::stays, EBUSY},
      {"the holder ended: free at once", HolderEnds::exits, 0},
      {"the holder was killed: free at once, the file left behind holds nothing", HolderEnds::is_killed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string scratch = make_scratch_dir("loader_lock");
    const std::string folder = scratch + "/synthloader";
    int held = -2;
    const Holder holder = start_holder(folder, static_cast<uid_t>(-1), &held);
    ASSERT_GT(holder.pid, 0);
    ASSERT_EQ(held, 0);
    if (c.ends != HolderEnds::stays) {
      ASSERT_TRUE(end_holder(holder, c.ends));
    }
    // Taken here, it stays with this process until the test ends.
    LockTrouble seen;
    EXPECT_EQ(c.error, take_lock_in(folder, "port.lock", &seen));
    const bool named = c.ends == HolderEnds::stays;
    EXPECT_EQ(named ? holder.pid : 0, seen.holder.pid);
    EXPECT_EQ(named ? own_program() : "", seen.holder.program);
    EXPECT_EQ(named ? account_name("/etc/passwd", getuid()) : "", seen.holder.user);
    EXPECT_EQ(named, seen.holder.yours);
    if (c.ends == HolderEnds::stays) {
      EXPECT_TRUE(end_holder(holder, HolderEnds::exits));
    }
    // The folder and the file as only their owner may change and open them.
    struct stat node{};
    ASSERT_EQ(stat(folder.c_str(), &node), 0);
    EXPECT_EQ(node.st_mode & 022, 0u);
    ASSERT_EQ(stat((folder + "/port.lock").c_str(), &node), 0);
    EXPECT_EQ(node.st_mode & 077, 0u);
    std::filesystem::remove_all(scratch);
  }
}

// A folder or file another user could have put there, or could open:
// never locked in, and said what it is.
TEST(LoaderLock, NeverTakenWhereAnotherUserCouldStandInForIt) {
  const struct {
    const char* what;
    void (*make)(const std::string& folder);
    const char* unsafe;  // what the trouble must begin with, after the folder
  } cases[] = {
      {"a folder others may write",
       [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         chmod(f.c_str(), 0777);
       },
       " (owner "},
      {"a symbolic link under the folder's name",
       [](const std::string& f) {
         mkdir((f + ".real").c_str(), 0700);
         (void)symlink((f + ".real").c_str(), f.c_str());
       },
       " (not a folder)"},
      {"a file under the folder's name", [](const std::string& f) { write_file(f, ""); }, " (not a folder)"},
      {"a lock file others may open",
       [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         write_file(f + "/port.lock", "");
         chmod((f + "/port.lock").c_str(), 0644);
       },
       "/port.lock (owner "},
      {"a symbolic link under the file's name",
       [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         (void)symlink("/dev/null", (f + "/port.lock").c_str());
       },
       "/port.lock (a symbolic link)"},
      {"a folder under the file's name",
       [](const std::string& f) {
         mkdir(f.c_str(), 0700);
         mkdir((f + "/port.lock").c_str(), 0700);
       },
       "/port.lock (not a plain file)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string scratch = make_scratch_dir("loader_lock");
    const std::string folder = scratch + "/synthloader";
    c.make(folder);
    LockTrouble trouble;
    EXPECT_EQ(take_lock_in(folder, "port.lock", &trouble), LOCK_UNSAFE);
    EXPECT_EQ(trouble.unsafe.rfind(folder + c.unsafe, 0), 0u) << trouble.unsafe;
    std::filesystem::remove_all(scratch);
  }
}

// Root's lock, and another user: the user can neither take it nor keep
// root from it, whatever the user does first.
TEST(LoaderLock, AnotherUserNeverHoldsRootsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to be root and another user";
  const uid_t nobody = 65534;
  const struct {
    const char* what;
    bool root_first;
  } cases[] = {
      {"the user comes first, before the folder is there", false},
      {"the folder and file made by root first", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string scratch = make_scratch_dir("loader_lock");
    // The user may look into the scratch folder, as into /run.
    ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
    const std::string folder = scratch + "/synthloader";
    if (c.root_first) {
      const Holder made = start_holder(folder);
      ASSERT_TRUE(end_holder(made, HolderEnds::exits));
    }
    int error = 0;
    const Holder user = start_holder(folder, nobody, &error);
    ASSERT_GT(user.pid, 0);
    EXPECT_EQ(error, EACCES);
    LockTrouble trouble;
    EXPECT_EQ(take_lock_in(folder, "port.lock", &trouble), 0) << trouble.unsafe;
    EXPECT_TRUE(end_holder(user, HolderEnds::exits));
    std::filesystem::remove_all(scratch);
  }
}

TEST(LoaderLock, TheHolderIsReadFromTheKernelsListOfLocks) {
  const std::string locks =
      "1: POSIX  ADVISORY  WRITE 700 00:19:4321 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 811 00:1a:4321 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 812 00:19:4321 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 813 00:19:4321 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 900 fd:10:4321 0 EOF\n";
  const struct {
    const char* what;
    unsigned major, minor;
    unsigned long inode;
    int pid;
  } cases[] = {
      {"the flock on that file, not a POSIX lock or a waiter", 0, 0x19, 4321, 812},
      {"device numbers in hexadecimal", 0xfd, 0x10, 4321, 900},
      {"another file's", 0, 0x19, 4322, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(flock_holder(locks, c.major, c.minor, c.inode), c.pid);
  }
  EXPECT_EQ(flock_holder("", 0, 0x19, 4321), 0);
  EXPECT_EQ(flock_holder("garbage\n1: FLOCK\n", 0, 0x19, 4321), 0);
}

}  // namespace
