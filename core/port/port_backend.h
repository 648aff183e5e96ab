// The ways of reaching the port's data register. Each backend is one entry
// in a file of its own, with its refusals (what it says when it is there
// but cannot be used) in a file beside it; a program's table
// (port_backends_real.cpp, or the simulated port's own) lists them in the
// order they are tried, and choose_port (port_walk.h) walks it.
//
// An entry is const and never changes: whatever a backend learns while it
// opens and drives its port (its descriptor, the adapter it found) lives
// in one file-scope struct of its own in its file, and the entry's
// functions read that struct, port_name as well.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class PortOpen {
  opened,   // the port is this backend's for the whole run
  absent,   // not there at all: the next backend may try
  refused,  // there, but not usable: the text says why, and nothing else is tried
};

// One backend's try at the port: what the walk hands it, and what it
// hands back.
struct PortAttempt {
  // In: what the backends tried before this one looked for and did not
  // find, in the table's order ("no /dev/parport0").
  std::vector<std::string> not_found;
  // In: the setting that named this backend alone; empty in a walk of the
  // whole table.
  std::string_view setting;
  // Out. refused: the cause and a remedy that can work for it, "cause;
  // remedy", the refusal line without the program's name. absent: what
  // was looked for and not found ("no /dev/parport0").
  std::string text;
  // Out, absent: what would make it there ("load the driver: ...").
  std::string remedy;
};

struct PortBackend {
  // Names the port in the line that a failed write leaves ("PPWDATA on
  // /dev/parport0"), from what the backend found when it opened it.
  std::string (*port_name)();
  PortOpen (*open)(PortAttempt* attempt);
  // 0, or the errno of the write that failed.
  int (*write)(std::uint8_t value);
  // Around each frame's writes; null where the backend needs nothing there.
  // 0, or the errno of what failed.
  int (*begin_frame)() = nullptr;
  int (*end_frame)() = nullptr;
  // Whether a setting names this backend alone (it then gets the setting
  // in its attempt); null where no setting does.
  bool (*named_by)(std::string_view setting) = nullptr;
  // The forms of that setting, for the line that refuses an unknown one.
  const char* setting_forms = nullptr;
  // Gives the port back to the system when the run ends, however it ends;
  // null where closing the descriptor does it. Only system calls: it also
  // runs where a signal ends the program.
  void (*release)() = nullptr;
  // What stopped the load when a write, begin_frame or end_frame failed
  // with error, "cause"; null where "write failed: <error>" says it.
  std::string (*frame_stop_text)(int error) = nullptr;
  // Tried only when a setting names it, never in a walk of the table: a
  // port whose lines the program cannot know for itself (a board's GPIO
  // lines).
  bool only_when_named = false;
};

extern const PortBackend PPDEV_BACKEND;
extern const PortBackend USB_BACKEND;
extern const PortBackend GPIO_BACKEND;
extern const PortBackend DIRECT_IO_BACKEND;
extern const PortBackend SIMULATED_BACKEND;

// The table the program is linked with, in the order it is tried.
std::span<const PortBackend* const> port_backends();
