// Another user for a test that runs as root: nobody, whom a test process
// (or a child of it) may become to act as a plain user would.
#pragma once

#include <fstream>
#include <grp.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>

constexpr uid_t NOBODY = 65534;

// Whether this process may hand capability on (a container's root may lack it).
inline bool have_capability(int capability) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> capability & 1u) != 0;
  return false;
}

// Gives up root for good: every user and group id nobody's, no other group.
inline bool become_nobody() {
  return setgroups(0, nullptr) == 0 && setresgid(NOBODY, NOBODY, NOBODY) == 0 &&
         setresuid(NOBODY, NOBODY, NOBODY) == 0;
}
