// Direct port I/O on the data register at LOAD_PORT (x86, CAP_SYS_RAWIO),
// only where no driver has the port and a port answers there. Its
// refusals: port_direct_io_refusal.h.
#include "file_text.h"
#include "ioports.h"
#include "port.h"
#include "port_backend.h"
#include "port_direct_io_refusal.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr unsigned CONTROL_PORT = LOAD_PORT + 2;
// Control register bit 5 turns the data lines of a bidirectional port
// into inputs.
constexpr unsigned char CONTROL_DATA_INPUT = 0x20;

PortOpen refuse(PortAttempt* attempt, DirectIoRefusal refusal) {
  refusal.address = LOAD_PORT;
  refusal.not_found = attempt->not_found;
  attempt->text = direct_io_refusal_text(refusal);
  return PortOpen::refused;
}

PortOpen refuse(PortAttempt* attempt, DirectIoRefusalKind kind, int error) {
  DirectIoRefusal refusal;
  refusal.kind = kind;
  refusal.error = error;
  return refuse(attempt, refusal);
}

}  // namespace

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>

namespace {

// The probe the kernel's own driver makes: the low four bits of the control
// register read back what was written. A missing port reads 0xff. The data
// register is never touched; the control lines are not wired to the radio.
bool port_answers() {
  const unsigned char saved = inb(CONTROL_PORT);
  bool answers = true;
  for (const unsigned char pattern : {0x0c, 0x0e}) {
    outb(pattern, CONTROL_PORT);
    answers = answers && (inb(CONTROL_PORT) & 0x0f) == pattern;
  }
  // Put back what was there, with the data lines driving.
  outb(static_cast<unsigned char>(saved & ~CONTROL_DATA_INPUT), CONTROL_PORT);
  return answers;
}

PortOpen direct_io_open(PortAttempt* attempt) {
  DirectIoRefusal held;
  held.holder = ioports_holder(file_text("/proc/ioports"), LOAD_PORT);
  if (!held.holder.empty()) {
    // ppdev makes its class at load; udev, not the driver, makes the node.
    struct stat ppdev_class{};
    held.kind = DirectIoRefusalKind::held_by_driver;
    held.ppdev_loaded = stat("/sys/class/ppdev", &ppdev_class) == 0;
    return refuse(attempt, held);
  }
  if (ioperm(LOAD_PORT, 3, 1) != 0) {
    const int err = errno;
    return refuse(attempt, err == ENOSYS ? DirectIoRefusalKind::no_ioperm : DirectIoRefusalKind::no_privilege, err);
  }
  if (!port_answers()) {
    ioperm(LOAD_PORT, 3, 0);
    return refuse(attempt, DirectIoRefusalKind::no_port, 0);
  }
  return PortOpen::opened;
}

int direct_io_write(std::uint8_t value) {
  outb(value, LOAD_PORT);
  return 0;
}

}  // namespace

#else

namespace {

PortOpen direct_io_open(PortAttempt* attempt) { return refuse(attempt, DirectIoRefusalKind::no_ioperm, ENOSYS); }

int direct_io_write(std::uint8_t) { return ENOSYS; }

}  // namespace

#endif

const PortBackend DIRECT_IO_BACKEND = {"direct I/O at 0x378", direct_io_open, direct_io_write};
