// The one lock that keeps two loaders from the port's lines at once where
// no driver arbitrates (direct I/O): taken once, held for the whole run.
#pragma once

#include <string>

// Who holds the lock, as far as it can be seen.
struct LockHolder {
  int pid = 0;          // 0 when it cannot be seen
  std::string program;  // its name (/proc/PID/comm); empty when it cannot be read
};

// 0 when this process now holds the lock (until it ends); EBUSY when
// another process holds it, holder then filled in as far as it can be
// seen; else the errno of what failed (EMFILE under a low RLIMIT_NOFILE).
// Never waits.
int take_loader_lock(LockHolder* holder);

// The same lock under another name: a test's own, which no loader meets.
int take_lock_named(const char* name, LockHolder* holder);
