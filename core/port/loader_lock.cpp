// The lock is an flock on a file in a folder only root may write, the file
// made by root with mode 0600: another user can neither make the folder or
// the file nor open the file, so no process but root's (a loader run by
// root or installed set-user-ID root, which takes the lock before it gives
// its privileges up) can hold it or stand in for it. The kernel frees the
// lock when its holder ends, however it ends; the file left behind holds
// nothing. /run may be a plain folder (a bare system's): the lock is the
// same there.
#include "loader_lock.h"

#include "file_text.h"
#include "node_access.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

namespace {

// Made by root (or, for a test's own folder, by this process's user), and
// changeable by nobody else.
bool owned_alone(const struct stat& node) {
  return (node.st_uid == 0 || node.st_uid == geteuid()) && (node.st_mode & 022) == 0;
}

std::string describe(const std::string& path, const struct stat& node) {
  char mode[8];
  const auto end = std::to_chars(mode, mode + sizeof mode, node.st_mode & 07777u, 8).ptr;
  return path + " (owner " + account_name("/etc/passwd", node.st_uid) + ", mode 0" + std::string(mode, end) +
         ")";
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> found;
  while (!line.empty()) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line = line.substr(start);
    const std::size_t end = line.find(' ');
    found.push_back(line.substr(0, end));
    line = end == std::string_view::npos ? std::string_view{} : line.substr(end);
  }
  return found;
}

template <typename Number>
bool read_number(std::string_view text, Number* value, int base = 10) {
  if (text.empty()) return false;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

// The holder as /proc shows it: the lock's entry in /proc/locks, then the
// process's name and real user.
LockHolder holder_of(int fd) {
  LockHolder holder;
  struct stat file{};
  if (fstat(fd, &file) != 0) return holder;
  holder.pid = flock_holder(file_text("/proc/locks").text, major(file.st_dev), minor(file.st_dev), file.st_ino);
  if (holder.pid <= 0) return holder;
  const std::string process = "/proc/" + std::to_string(holder.pid);
  const FileText comm = file_text((process + "/comm").c_str());
  if (comm.error == 0) holder.program = comm.text.substr(0, comm.text.find('\n'));
  const std::string status = file_text((process + "/status").c_str()).text;
  const std::size_t at = status.find("\nUid:\t");
  unsigned uid = 0;
  if (at != std::string::npos) {
    const std::size_t from = at + 6;
    if (read_number(std::string_view(status).substr(from, status.find_first_of("\t\n", from) - from), &uid)) {
      holder.user = account_name("/etc/passwd", uid);
      // Under a set-user-ID install the one to tell is the user who ran it.
      holder.yours = getuid() == 0 || getuid() == uid;
    }
  }
  return holder;
}

int refuse_unsafe(LockTrouble* trouble, std::string what) {
  trouble->unsafe = std::move(what);
  return LOCK_UNSAFE;
}

}  // namespace

int flock_holder(std::string_view locks, unsigned major_number, unsigned minor_number, unsigned long inode) {
  while (!locks.empty()) {
    const std::size_t end = locks.find('\n');
    const std::vector<std::string_view> w = words(locks.substr(0, end));
    locks = end == std::string_view::npos ? std::string_view{} : locks.substr(end + 1);
    // "1: FLOCK  ADVISORY  WRITE 812 00:19:1234 0 EOF"; a waiter's line
    // has "->" after its number, and this lock has none (never waited for).
    if (w.size() < 6 || w[1] != "FLOCK") continue;
    const std::string_view file = w[5];
    const std::size_t first = file.find(':'), second = file.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    unsigned file_major = 0, file_minor = 0;
    unsigned long file_inode = 0;
    int pid = 0;
    if (read_number(file.substr(0, first), &file_major, 16) &&
        read_number(file.substr(first + 1, second - first - 1), &file_minor, 16) &&
        read_number(file.substr(second + 1), &file_inode) && read_number(w[4], &pid) && file_major == major_number &&
        file_minor == minor_number && file_inode == inode)
      return pid;
  }
  return 0;
}

int take_loader_lock(LockTrouble* trouble) { return take_lock_in(LOCK_FOLDER, LOCK_FILE, trouble); }

int take_lock_in(const std::string& folder_path, const std::string& file_name, LockTrouble* trouble) {
  // Made by whoever first needs it; where it exists, it must be root's.
  if (mkdir(folder_path.c_str(), 0755) != 0 && errno != EEXIST) return errno;
  const int folder = open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    const int error = errno;
    // A symbolic link, or something else under the folder's name.
    if (error == ELOOP || error == ENOTDIR) return refuse_unsafe(trouble, folder_path + " (not a folder)");
    return error;
  }
  struct stat node{};
  if (fstat(folder, &node) != 0) {
    const int error = errno;
    close(folder);
    return error;
  }
  if (!owned_alone(node)) {
    close(folder);
    return refuse_unsafe(trouble, describe(folder_path, node));
  }
  const std::string file_path = folder_path + "/" + file_name;
  const int fd = openat(folder, file_name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  const int open_error = errno;
  close(folder);
  if (fd < 0) {
    if (open_error == ELOOP) return refuse_unsafe(trouble, file_path + " (a symbolic link)");
    if (open_error == EISDIR) return refuse_unsafe(trouble, file_path + " (not a plain file)");
    return open_error;
  }
  // Anyone who may open the file may hold the lock: nobody but its owner.
  if (fstat(fd, &node) != 0 || !S_ISREG(node.st_mode) || !owned_alone(node) || (node.st_mode & 077) != 0) {
    const std::string what = S_ISREG(node.st_mode) ? describe(file_path, node) : file_path + " (not a plain file)";
    close(fd);
    return refuse_unsafe(trouble, what);
  }
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;  // kept open, never closed: the lock lasts as long as the process
  int error = errno;
  if (error == EWOULDBLOCK) {
    trouble->holder = holder_of(fd);
    error = EBUSY;
  }
  close(fd);
  return error;
}
