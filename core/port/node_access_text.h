// A device node's owner, group and mode as a refusal names them, and what
// to change so that this user may open it. describe_node (node_access.h)
// reads them from the node; the texts here make no system call.
#pragma once

#include <string>

// The device node as stat() saw it, and where this user stands to it.
struct NodeAccess {
  std::string owner;   // user name, or the number when it has none
  std::string group;   // group name, or the number
  unsigned mode = 0;   // permission bits
  bool is_char_device = false;
  bool is_symlink = false;
  unsigned major = 0, minor = 0;
  bool user_is_owner = false;
  bool user_in_group = false;
  bool group_is_root = false;
};

// "cannot open DEVICE (owner O, group G, mode M): ERROR; REMEDY": what the
// node's owner, group and mode leave to this user, and what to change. A
// node only root may use is given to usual_group, which the user joins:
// by chgrp and chmod, or where a udev rule makes the node anew at every
// plug, by the rule_remedy that puts the rule in force.
std::string node_access_text(const std::string& device, const NodeAccess& node, int error,
                             const char* usual_group, const char* rule_remedy = nullptr);
// What a node that is not the expected device is: "a symbolic link",
// "character device 1:3" or "not a device".
std::string node_kind_text(const NodeAccess& node);
