/*
 * Turns a stat result into the facts a refusal line needs. Ids become names through a scan of the
 * account files, and the process's effective ids are compared with the node's owner and group.
 */
#include "node_access.h"

#include "file_text.h"

#include <charconv>
#include <string_view>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// Read directly: a statically linked program has no name service to ask.
std::string account_name(const char* path, unsigned id) {
  // An account file that cannot be read leaves the numbers.
  const std::string text = file_text(path).text;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const std::size_t first = line.find(':');
    // A missing first colon is passed on as npos, because npos + 1 would wrap to 0 and search from
    // the start.
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    // In "root:x:0:0:" first is 4 and second 6, so the field is the "0" at index 7. Without a
    // third colon the count is huge and substr stops at the line's end.
    const std::string_view field = line.substr(second + 1, line.find(':', second + 1) - second - 1);
    unsigned value = 0;
    const auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
    if (ec == std::errc{} && ptr == field.data() + field.size() && value == id && first > 0)
      return std::string(line.substr(0, first));
  }
  // Id 0 is root's everywhere, also where no account file says so.
  return id == 0 ? "root" : std::to_string(id);
}

namespace {

// The effective group is tested apart, since getgroups need not list it.
bool in_group(gid_t gid) {
  if (getegid() == gid) return true;
  const int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = getgroups(count, groups.data());
  // Should the second call fail, got is -1 and the loop does not run.
  for (int i = 0; i < got; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

}  // namespace

NodeAccess describe_node(const struct stat& node) {
  NodeAccess access;
  access.owner = account_name("/etc/passwd", node.st_uid);
  access.group = account_name("/etc/group", node.st_gid);
  access.mode = node.st_mode & 07777u;
  access.is_char_device = S_ISCHR(node.st_mode);
  access.is_symlink = S_ISLNK(node.st_mode);
  // st_rdev is the device the node stands for; st_dev would be the filesystem that holds it.
  access.major = major(node.st_rdev);
  access.minor = minor(node.st_rdev);
  access.user_is_owner = geteuid() == node.st_uid;
  access.user_in_group = in_group(node.st_gid);
  access.group_is_root = node.st_gid == 0;
  return access;
}
