// A device node as describe_node sees it, for the tests of refusal lines.
#pragma once

#include "node_access_text.h"

#include <string>

inline NodeAccess test_node(const char* owner, const char* group, unsigned mode, bool is_owner, bool in_group,
                            unsigned major, unsigned minor = 0) {
  NodeAccess n;
  n.owner = owner;
  n.group = group;
  n.mode = mode;
  n.is_char_device = true;
  n.major = major;
  n.minor = minor;
  n.user_is_owner = is_owner;
  n.user_in_group = in_group;
  n.group_is_root = std::string(group) == "root";
  return n;
}
