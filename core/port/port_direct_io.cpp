// Direct port I/O on the data register at LOAD_PORT (x86, CAP_SYS_RAWIO),
// only while the kernel shows the address free, one loader at a time, and
// where a port answers there. Its refusals: port_direct_io_refusal.h.
#include "file_text.h"
#include "ioports.h"
#include "loader_lock.h"
#include "port_backend.h"
#include "port_direct_io_refusal.h"
#include "port_facts.h"
#include "port_names.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

constexpr unsigned CONTROL_PORT = LOAD_PORT + 2;
// Control register bit 5 turns the data lines of a bidirectional port
// into inputs.
constexpr unsigned char CONTROL_DATA_INPUT = 0x20;

PortOpen refuse(PortAttempt* attempt, DirectIoRefusal refusal) {
  refusal.address = LOAD_PORT;
  refusal.not_found = attempt->not_found;
  refusal.modules = read_driver_modules();
  refusal.is_root = geteuid() == 0;
  refusal.holds_rawio = holds_rawio();
  refusal.lockdown = read_lockdown();
  attempt->text = direct_io_refusal_text(refusal);
  return PortOpen::refused;
}

PortOpen refuse(PortAttempt* attempt, DirectIoRefusalKind kind, int error) {
  DirectIoRefusal refusal;
  refusal.kind = kind;
  refusal.error = error;
  return refuse(attempt, refusal);
}

bool on_proc(int fd) {
  struct statfs fs{};
  return fstatfs(fd, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// What this backend keeps while it has the port.
struct DirectIoPort {
  // /proc/ioports, the kernel's own list of who holds which I/O
  // addresses, opened once and read again before each frame. Only a file
  // of the proc file system counts as the kernel's word.
  int ioports_fd = -1;
  // Who held LOAD_PORT at the last look, should a frame have to stop for it.
  std::string holder_now;
};
DirectIoPort direct_io;

// Opens /proc/ioports, or says why it cannot be the proof that no driver
// holds the address: an unreadable list proves nothing. (Only x86 has
// direct port I/O; elsewhere the backend refuses before it looks.)
[[maybe_unused]] bool open_ioports(DirectIoRefusal* refusal) {
  refusal->kind = DirectIoRefusalKind::no_proof;
  const int fd = open("/proc/ioports", O_RDONLY | O_CLOEXEC);
  if (fd < 0 || !on_proc(fd)) {
    refusal->error = fd < 0 ? errno : 0;
    // A file put over the kernel's list (a bind mount) is no proof either.
    refusal->list_on_proc = fd < 0;
    if (fd >= 0) close(fd);
    struct statfs fs{};
    refusal->proc_mounted = statfs("/proc", &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
    refusal->open_files_limit = open_files_limit();
    return false;
  }
  direct_io.ioports_fd = fd;
  return true;
}

// 0 and direct_io.holder_now set from the list as it is now, or the errno of reading it.
[[maybe_unused]] int look_at_ioports() {
  const FileText ioports = fd_text(direct_io.ioports_fd);
  if (ioports.error != 0) return ioports.error;
  direct_io.holder_now = ioports_holder(ioports.text, LOAD_PORT);
  return 0;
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
  DirectIoRefusal refusal;
  if (!open_ioports(&refusal)) return refuse(attempt, refusal);
  if (const int error = look_at_ioports(); error != 0) {
    refusal.error = error;
    return refuse(attempt, refusal);
  }
  if (!direct_io.holder_now.empty()) {
    refusal.kind = DirectIoRefusalKind::held_by_driver;
    refusal.holder = direct_io.holder_now;
    struct stat node{};
    refusal.node_present = lstat(PARPORT_NODE, &node) == 0;
    return refuse(attempt, refusal);
  }
  if (ioperm(LOAD_PORT, 3, 1) != 0) {
    const int err = errno;
    return refuse(attempt, err == ENOSYS ? DirectIoRefusalKind::no_ioperm : DirectIoRefusalKind::no_privilege, err);
  }
  // Taken before the probe, which writes the control register: two probes
  // at once would spoil each other, and a probe must never meet a frame.
  LockTrouble trouble;
  if (const int error = take_loader_lock(&trouble); error != 0) {
    ioperm(LOAD_PORT, 3, 0);
    refusal.kind = error == EBUSY                       ? DirectIoRefusalKind::another_loader
                   : error == LOCK_UNSAFE               ? DirectIoRefusalKind::lock_unsafe
                   : error == EACCES || error == EPERM  ? DirectIoRefusalKind::lock_not_root
                                                        : DirectIoRefusalKind::no_lock;
    refusal.error = error == LOCK_UNSAFE ? 0 : error;
    refusal.lock_holder = trouble.holder;
    refusal.lock_unsafe = trouble.unsafe;
    refusal.open_files_limit = open_files_limit();
    return refuse(attempt, refusal);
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

// The driver may have been loaded, and the port claimed through it, since
// the port was opened: no frame goes out behind its back.
int direct_io_begin_frame() {
  if (const int error = look_at_ioports(); error != 0) return error;
  return direct_io.holder_now.empty() ? 0 : EBUSY;
}

}  // namespace

#else

namespace {

PortOpen direct_io_open(PortAttempt* attempt) { return refuse(attempt, DirectIoRefusalKind::no_ioperm, ENOSYS); }

int direct_io_write(std::uint8_t) { return ENOSYS; }

int direct_io_begin_frame() { return ENOSYS; }

}  // namespace

#endif

namespace {

std::string direct_io_port_name() { return "direct I/O at " LOAD_PORT_TEXT; }
std::string direct_io_frame_stop(int error) { return direct_io_frame_stop_text(error, direct_io.holder_now); }
bool direct_io_named_by(std::string_view setting) { return setting == LOAD_PORT_TEXT; }

}  // namespace

const PortBackend DIRECT_IO_BACKEND = {.port_name = direct_io_port_name,
                                       .open = direct_io_open,
                                       .write = direct_io_write,
                                       .begin_frame = direct_io_begin_frame,
                                       .named_by = direct_io_named_by,
                                       .setting_forms = LOAD_PORT_TEXT " (direct I/O)",
                                       .frame_stop_text = direct_io_frame_stop};
