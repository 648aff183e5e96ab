// The port as the programs see it: the standard streams made safe, the
// first backend of the table that has the port, the privileges given up,
// and every write checked.
#include "port.h"

#include "port_backend.h"
#include "privilege.h"
#include "standard_streams.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

const PortBackend* chosen = nullptr;
const char* program = "";

// The whole line in one write; standard error may be /dev/null by now.
[[noreturn]] void end_with_line(const std::string& line) {
  const ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
  // exit(), not _exit(): its hooks restore the terminal when the console had it.
  std::exit(1);
}

}  // namespace

void open_load_port(const char* program_name) {
  program = program_name;
  PortRefusalCause cause{};
  if (!open_closed_standard_streams(&cause)) end_with_line(port_refusal_line(program, cause));
  for (const PortBackend* backend : port_backends()) {
    cause = PortRefusalCause{};
    const PortOpen result = backend->open(&cause);
    if (result == PortOpen::absent) continue;
    if (result == PortOpen::refused) end_with_line(port_refusal_line(program, cause));
    chosen = backend;
    break;
  }
  // The last backend of a table never reports itself absent; should one,
  // there is no port to be had at all.
  if (chosen == nullptr) {
    cause = PortRefusalCause{};
    cause.kind = PortRefusalKind::no_port;
    cause.address = LOAD_PORT;
    end_with_line(port_refusal_line(program, cause));
  }
  if (const int error = give_up_privileges(); error != 0) {
    cause = PortRefusalCause{};
    cause.kind = PortRefusalKind::privilege_kept;
    cause.error = error;
    end_with_line(port_refusal_line(program, cause));
  }
}

void write_port_byte(std::uint8_t value) {
  if (const int error = chosen->write(value); error != 0)
    end_with_line(port_write_failure_line(program, chosen->name, error));
}

void port_begin_frame() {
  if (chosen->begin_frame == nullptr) return;
  if (const int error = chosen->begin_frame(); error != 0)
    end_with_line(port_write_failure_line(program, chosen->name, error));
}

void port_end_frame() {
  if (chosen->end_frame == nullptr) return;
  if (const int error = chosen->end_frame(); error != 0)
    end_with_line(port_write_failure_line(program, chosen->name, error));
}
