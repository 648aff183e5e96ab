/*
 * Words a refused open: the node's owner, group, mode and the error, then one remedy. The cases
 * are tried in order, owner, root's group, group bits, membership, and the first that explains the
 * refusal returns.
 */
#include "node_access_text.h"

#include "refusal_words.h"

#include <cstdio>

namespace {

std::string octal_mode(unsigned mode) {
  char text[16];
  std::snprintf(text, sizeof text, "%04o", mode & 07777u);
  return text;
}

std::string join_group(const std::string& group) {
  return "join group " + group + " (sudo usermod -aG " + group + " $USER, then log in again)";
}

}  // namespace

std::string node_access_text(const std::string& device, const NodeAccess& n, int error, const char* usual_group,
                             const char* rule_remedy) {
  std::string text = "cannot open " + device + " (owner " + n.owner + ", group " + n.group + ", mode " +
                     octal_mode(n.mode) + "): " + error_text(error) + "; ";
  // Both bits are needed: 0640 gives the owner 0600 but the group only 0040, so group_rw is false.
  const bool owner_rw = (n.mode & 0600u) == 0600u;
  const bool group_rw = (n.mode & 0060u) == 0060u;
  // The owner is judged by the owner bits alone, even where the group has more. With those bits
  // set, control falls through to the last return.
  if (n.user_is_owner) {
    if (!owner_rw) return text + "give its owner read and write: sudo chmod u+rw " + device;
  } else if (n.group_is_root) {
    // Joining root's group is no remedy, whatever its bits (udev's default
    // for USB nodes is 0664 root:root).
    if (rule_remedy != nullptr) return text + "only root may use it: " + rule_remedy + ", then " + join_group(usual_group);
    return text + "only root may use it: sudo chgrp " + usual_group + " " + device + " && sudo chmod 0660 " +
           device + " (or a udev rule), then " + join_group(usual_group);
  } else if (!group_rw) {
    std::string remedy = "its group may not read and write it: sudo chmod g+rw " + device;
    // A member needs only the chmod; anyone else must join the group as well, or the new bits
    // would not apply to them.
    if (!n.user_in_group) remedy += ", then " + join_group(n.group);
    return text + remedy;
  } else if (!n.user_in_group) {
    return text + join_group(n.group);
  }
  return text + "its mode would allow it: an ACL or a security module refuses (getfacl " + device + ")";
}

std::string node_kind_text(const NodeAccess& n) {
  if (n.is_char_device) return "character device " + std::to_string(n.major) + ":" + std::to_string(n.minor);
  return n.is_symlink ? "a symbolic link" : "not a device";
}

