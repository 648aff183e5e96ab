// Who may use a device node, as its refusal line names it.
#pragma once

#include "port_refusal.h"

#include <sys/stat.h>

// The node's owner and group by name (read from /etc/passwd and /etc/group;
// the number where there is no name), its mode and device numbers, and
// whether this process is its owner or in its group.
NodeAccess describe_node(const struct stat& node);
