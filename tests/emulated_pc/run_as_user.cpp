// Runs a program as an unprivileged user inside the emulated PC, whose only
// account is root: gives up every supplementary group, then the group and
// user ids (real, effective and saved), then becomes the program. With
// --ambient-rawio the user keeps CAP_SYS_RAWIO as an ambient capability,
// the way an administrator lets a user do direct port I/O without root;
// with --group GID the user is in that one supplementary group, as a user
// put into plugdev is.
//
//   run_as_user [--ambient-rawio] [--group GID] UID PROGRAM [ARGS...]   (the group id equals UID)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool keep_rawio_as_ambient() {
  __user_cap_header_struct header{};
  header.version = _LINUX_CAPABILITY_VERSION_3;
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  data[0].permitted = data[0].effective = data[0].inheritable = 1u << CAP_SYS_RAWIO;
  return syscall(SYS_capset, &header, data) == 0 &&
         prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_RAWIO, 0, 0) == 0;
}

bool parse_id(const char* text, unsigned long* id) {
  char* end = nullptr;
  *id = std::strtoul(text, &end, 10);
  return *text != '\0' && *end == '\0' && *id != 0;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool ambient_rawio = argc > first && std::strcmp(argv[first], "--ambient-rawio") == 0;
  if (ambient_rawio) ++first;
  unsigned long group = 0;
  const bool with_group = argc > first + 1 && std::strcmp(argv[first], "--group") == 0;
  if (with_group) {
    if (!parse_id(argv[first + 1], &group)) {
      std::fprintf(stderr, "run_as_user: %s is not a group id\n", argv[first + 1]);
      return 2;
    }
    first += 2;
  }
  if (argc < first + 2) {
    std::fprintf(stderr, "usage: run_as_user [--ambient-rawio] [--group GID] UID PROGRAM [ARGS...]\n");
    return 2;
  }
  unsigned long id = 0;
  if (!parse_id(argv[first], &id)) {
    std::fprintf(stderr, "run_as_user: %s is not an unprivileged user id\n", argv[first]);
    return 2;
  }
  const auto uid = static_cast<uid_t>(id);
  const auto gid = static_cast<gid_t>(id);
  // Kept across the change of user only when asked for.
  if (ambient_rawio && prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) {
    std::perror("run_as_user: cannot keep capabilities");
    return 2;
  }
  const gid_t supplementary = static_cast<gid_t>(group);
  if (setgroups(with_group ? 1 : 0, &supplementary) != 0 || setresgid(gid, gid, gid) != 0 ||
      setresuid(uid, uid, uid) != 0) {
    std::perror("run_as_user: cannot give up root");
    return 2;
  }
  if (ambient_rawio && !keep_rawio_as_ambient()) {
    std::perror("run_as_user: cannot raise CAP_SYS_RAWIO as ambient");
    return 2;
  }
  execv(argv[first + 1], argv + first + 1);
  std::perror("run_as_user: cannot run the program");
  return 127;
}
