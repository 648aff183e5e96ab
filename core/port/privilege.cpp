#include "privilege.h"

#include <cerrno>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int give_up_ids() {
  const gid_t gid = getgid();
  const uid_t uid = getuid();
  // Setting every id to the real one is allowed to any process, so either
  // order works. The group goes first so that no moment has the user's user
  // ids beside a privileged group id.
  if (setresgid(gid, gid, gid) != 0) return errno;
  if (setresuid(uid, uid, uid) != 0) return errno;
  return 0;
}

int give_up_capabilities() {
  // Kernels before 4.3 have no ambient set (EINVAL): nothing to clear there.
  if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) return errno;
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  header.pid = 0;
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capset, &header, none) != 0) return errno;
  return 0;
}

}  // namespace

int give_up_privileges() {
  if (const int error = give_up_ids(); error != 0) return error;
  return give_up_capabilities();
}
