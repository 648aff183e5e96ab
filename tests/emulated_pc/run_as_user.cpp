// Runs a program as an unprivileged user inside the emulated PC, whose only
// account is root: gives up every supplementary group, then the group and
// user ids (real, effective and saved), then becomes the program.
//
//   run_as_user UID PROGRAM [ARGS...]     (the group id is taken equal to UID)
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: run_as_user UID PROGRAM [ARGS...]\n");
    return 2;
  }
  char* end = nullptr;
  const unsigned long id = std::strtoul(argv[1], &end, 10);
  if (*end != '\0' || id == 0) {
    std::fprintf(stderr, "run_as_user: %s is not an unprivileged user id\n", argv[1]);
    return 2;
  }
  const auto uid = static_cast<uid_t>(id);
  const auto gid = static_cast<gid_t>(id);
  if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) {
    std::perror("run_as_user: cannot give up root");
    return 2;
  }
  execv(argv[2], argv + 2);
  std::perror("run_as_user: cannot run the program");
  return 127;
}
