// Choosing the port: the one walk over a table of backends.
#pragma once

#include "port_backend.h"

#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PortChoice {
  const PortBackend* backend = nullptr;  // the backend that has the port; null when none
  std::string refusal;                   // when none: "cause; remedy", for the one line
};

// Tries the backends in the table's order: the first that opens the port
// serves; one that refuses ends the walk with its refusal, since a port
// that is there but unusable must not be passed over for another way to
// the same lines; an absent one hands what it looked for to the next.
// With none there, the refusal says what was looked for and what would
// help. A non-empty setting names one backend, which alone is tried; one
// that names none is refused with the forms the table takes. A backend
// that is only tried when named is passed over in the walk.
PortChoice choose_port(std::span<const PortBackend* const> table, std::string_view setting);

// What the backends before this one did not find, ready to lead a cause
// of the backend that the walk reached: "no /dev/parport0, and " (empty
// when nothing came before).
std::string not_found_before(const std::vector<std::string>& not_found);
