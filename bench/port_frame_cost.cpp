// One load frame's cost through the real port the program finds (or the one
// SYNTHLOADER_PORT names): the ioctls it makes and the time it takes, over
// many frames. Linked with --wrap=ioctl, so that every ioctl of the port's
// code is counted on its way to the C library's.
//   port_frame_cost [FRAMES]      (default 2000)
#include "load_core.h"
#include "port.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {
unsigned long ioctls = 0;

double seconds_now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
}  // namespace

extern "C" int __real_ioctl(int fd, unsigned long request, ...);  // NOLINT: the linker's name
extern "C" int __wrap_ioctl(int fd, unsigned long request, ...) {  // NOLINT: the linker's name
  va_list rest;
  va_start(rest, request);
  void* argument = va_arg(rest, void*);
  va_end(rest);
  ++ioctls;
  return __real_ioctl(fd, request, argument);
}

int main(int argc, char** argv) {
  const long frames = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
  if (frames <= 0) return 2;
  open_load_port("port_frame_cost");
  const std::optional<LoadPlan> plan = compute_load_plan(433425, 0);
  if (!plan || !send_load_frame(*plan)) return 1;  // the first frame outside the count
  ioctls = 0;
  const double start = seconds_now();
  for (long i = 0; i < frames; ++i)
    if (!send_load_frame(*plan)) return 1;
  const double elapsed = seconds_now() - start;
  const char* setting = std::getenv("SYNTHLOADER_PORT");
  const char* check = std::getenv("SYNTHLOADER_READBACK");
  std::string label = setting != nullptr ? setting : "(first)";
  if (check != nullptr) label += std::string(" SYNTHLOADER_READBACK=") + check;
  std::printf("%-34s %ld frames: %.2f ioctls a frame, %.1f us a frame\n", label.c_str(), frames,
              static_cast<double>(ioctls) / static_cast<double>(frames), elapsed * 1e6 / static_cast<double>(frames));
  return 0;
}
