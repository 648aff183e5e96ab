// The one lock that keeps two loaders from the port's lines at once where
// no driver arbitrates (direct I/O): taken once, held for the whole run.
#pragma once

#include "port_names.h"

#include <string>
#include <string_view>

// Where the loaders' lock lives: a folder only root may write, and in it a
// file only root may open.
#define LOCK_FOLDER "/run/synthloader"
#define LOCK_FILE "port-" LOAD_PORT_TEXT ".lock"

// Who holds the lock, as far as it can be seen.
struct LockHolder {
  int pid = 0;          // 0 when it cannot be seen
  std::string program;  // its name (/proc/PID/comm); empty when it cannot be read
  std::string user;     // its real user's name (or number); empty when it cannot be read
  bool yours = false;   // the one who runs this loader may end it (their own, or they are root)
};

// What stands in the way when the lock's folder or file is not root's
// alone, so that another user could hold it: "/run/synthloader (owner
// 1000, mode 0777)".
struct LockTrouble {
  LockHolder holder;   // EBUSY
  std::string unsafe;  // LOCK_UNSAFE
};

// The folder or the file is not what only root may make (another owner,
// writable by others, a symbolic link, not a folder or a regular file).
inline constexpr int LOCK_UNSAFE = -1;

// 0 when this process now holds the lock (until it ends); EBUSY when
// another process holds it, the holder then named as far as it can be
// seen; EACCES or EPERM where this process may not make or open it (it is
// not root); LOCK_UNSAFE; else the errno of what failed (EMFILE under a
// low RLIMIT_NOFILE). Never waits.
int take_loader_lock(LockTrouble* trouble);

// The same lock in another folder, whose parent exists: a test's own,
// which no loader meets. The folder and file may also be this process's
// own user's.
int take_lock_in(const std::string& folder, const std::string& file, LockTrouble* trouble);

// The pid that /proc/locks (its text) shows holding an flock on the file
// with these device numbers and inode; 0 when none does.
int flock_holder(std::string_view locks, unsigned major, unsigned minor, unsigned long inode);
