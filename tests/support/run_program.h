// Runs a program as a real process with real pipes, for end-to-end tests.
#pragma once

#include <string>
#include <vector>

struct ProgramRun {
  std::string out;      // fd 1 (and fd 3 too, when they share a pipe)
  std::string err;      // fd 2
  std::string port;     // fd 3, when it has a pipe of its own
  int exit_status = -1; // -1 when the process did not exit normally
};

enum class PortFd { closed, own_pipe, shared_with_stdout };

// closed: nobody reads standard output, so every write to it fails (EPIPE).
enum class StdoutReader { open, closed };

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       const std::string& stdin_bytes, PortFd port_fd,
                       StdoutReader reader = StdoutReader::open);
