// Who may use a device node, as its refusal line names it.
#pragma once

#include "node_access_text.h"

#include <sys/stat.h>

// The node's owner and group by name (read from /etc/passwd and /etc/group;
// the number where there is no name), its mode and device numbers, and
// whether this process is its owner or in its group.
NodeAccess describe_node(const struct stat& node);

// The name of the first "name:password:id:..." line of the account file at
// path (/etc/passwd, /etc/group) whose id is this one; the number where no
// line names it ("root" for 0, also where no file says so).
std::string account_name(const char* path, unsigned id);
