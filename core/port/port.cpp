// The port as the programs see it: the standard streams made safe, the
// first backend of the table that has the port, the privileges given up,
// and every write checked.
#include "port.h"

#include "port_backend.h"
#include "port_refusal.h"
#include "port_setting.h"
#include "port_walk.h"
#include "privilege.h"
#include "standard_streams.h"
#include "write_whole.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The run's port: the backend that has it, and the program's name for the
// one line that ends a run.
struct LoadPort {
  const PortBackend* backend = nullptr;
  const char* program = "";
};
LoadPort port;

// The whole line in one write; standard error may be /dev/null by now.
[[noreturn]] void end_with_line(const std::string& line) {
  (void)write_whole(STDERR_FILENO, line);
  // exit(), not _exit(): its hooks restore the terminal when the console had it.
  std::exit(1);
}

// A write or a frame's bound failed: in the backend's own words where it
// has them (a backend that gathers a frame's writes may send them at a
// write as well as at the frame's end).
[[noreturn]] void end_frame_stopped(int error) {
  const PortBackend& backend = *port.backend;
  if (backend.frame_stop_text == nullptr)
    end_with_line(port_write_failure_line(port.program, backend.port_name(), error));
  end_with_line(port_stop_line(port.program, backend.port_name(), backend.frame_stop_text(error)));
}

}  // namespace

void open_load_port(const char* program_name) {
  port.program = program_name;
  std::string refusal;
  if (!open_closed_standard_streams(&refusal)) end_with_line(port_refusal_line(port.program, refusal));
  // The setting names a backend only among those the table knows; it is
  // read also where the program runs set-user-ID, since it never names a
  // file.
  const char* setting = std::getenv(PORT_SETTING);
  const PortChoice choice = choose_port(port_backends(), setting != nullptr ? setting : "");
  if (choice.backend == nullptr) end_with_line(port_refusal_line(port.program, choice.refusal));
  port.backend = choice.backend;
  // Every way out through exit() gives the port back, the refusal of a
  // privilege drop below included.
  if (port.backend->release != nullptr) {
    static const bool release_registered = std::atexit(release_load_port) == 0;
    (void)release_registered;
  }
  if (const int error = give_up_privileges(); error != 0)
    end_with_line(port_refusal_line(port.program, privilege_kept_text(error)));
}

void write_port_byte(std::uint8_t value) {
  if (const int error = port.backend->write(value); error != 0) end_frame_stopped(error);
}

void port_begin_frame() {
  if (port.backend->begin_frame == nullptr) return;
  if (const int error = port.backend->begin_frame(); error != 0) end_frame_stopped(error);
}

void port_end_frame() {
  if (port.backend->end_frame == nullptr) return;
  if (const int error = port.backend->end_frame(); error != 0) end_frame_stopped(error);
}

bool load_port_needs_release() { return port.backend != nullptr && port.backend->release != nullptr; }

void release_load_port() {
  if (load_port_needs_release()) port.backend->release();
}
