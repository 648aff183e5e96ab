/*
 * Takes each output through three steps in order. plan_output records its kind, target, mode and
 * identity; open_output uses these to open the device or pipe, or a temporary in the target's
 * folder; put_in_place closes it and renames a temporary over its target. Between the last two
 * steps the temporary's name sits in a static table, which discard_outputs empties by unlinking,
 * whether a run fails or a signal ends it.
 */
#include "output_files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporaries not yet in place, as fixed buffers a signal handler may read.
constexpr int MOST_TEMPORARIES = 2;
constexpr std::size_t TEMPORARY_ROOM = PATH_MAX + 1;
char temporaries[MOST_TEMPORARIES][TEMPORARY_ROOM];
// Lets discard_outputs skip its scan. A release leaves it at 1, and the scan then just finds empty
// slots.
volatile sig_atomic_t temporaries_held = 0;

// Leaves room for the ".name.XXXXXX" of a temporary within NAME_MAX.
constexpr std::size_t LONGEST_NAME_PART = 200;

std::string error_text(int error) { return std::strerror(error); }

// An empty first byte marks a free slot. False when no slot is free or the path with its final
// zero does not fit; open_output then unlinks the file itself.
bool hold_temporary(const std::string& path) {
  for (auto& slot : temporaries) {
    if (slot[0] != '\0') continue;
    if (path.size() >= TEMPORARY_ROOM) return false;
    std::memcpy(slot, path.c_str(), path.size() + 1);
    temporaries_held = 1;
    return true;
  }
  return false;
}

void release_temporary(const std::string& path) {
  for (auto& slot : temporaries)
    if (path == slot) slot[0] = '\0';
}

void discard_and_raise(int signal_number) {
  discard_outputs();
  // The signal is blocked while its own handler runs, so the raised one stays pending until the
  // return and then ends the program by the default action, which the parent sees as a death by
  // that signal.
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The name's folder (".", "/" or a path) and its last part.
// (Built from characters, not assigned from short literals, so that the
// Release build of GCC 12 gives no false -Wrestrict warning.)
void split_path(const std::string& path, std::string& folder, std::string& name) {
  // "a/b.svg" gives "a" and "b.svg", "/b.svg" gives "/" and "b.svg"; "a/" gives an empty name,
  // which plan_output refuses.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.assign(1, '.');
    name = path;
  } else {
    folder = slash == 0 ? std::string(1, '/') : path.substr(0, slash);
    name = path.substr(slash + 1);
  }
}

// Opened without waiting: a device such as a serial line may otherwise wait
// for its carrier, a pipe for a reader; then blocking again, as expected.
int open_without_waiting(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool same_file(const FileIdentity& a, const FileIdentity& b) {
  // Two new files in one folder share its device and inode, so only the name tells them apart.
  return a.known && b.known && a.dev == b.dev && a.ino == b.ino && a.name == b.name;
}

FileIdentity identity_of_descriptor(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode))) return {};
  return {true, st.st_dev, st.st_ino, {}};
}

bool plan_output(const std::string& path, OutputFile& file, std::string& why) {
  file = OutputFile{};
  file.path = path;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) {
      why = "it is a folder";
      return false;
    }
    if (S_ISCHR(st.st_mode)) {
      file.kind = OutputKind::device;
      file.target = path;
      return true;  // nothing to lose, nothing to spoil: no identity
    }
    if (S_ISFIFO(st.st_mode)) {
      file.kind = OutputKind::pipe;
      file.target = path;
    } else if (S_ISREG(st.st_mode)) {
      file.kind = OutputKind::replaced;
      // Through a symbolic link: the file it names is replaced, not the link.
      char* resolved = realpath(path.c_str(), nullptr);
      if (resolved == nullptr) {
        why = error_text(errno);
        return false;
      }
      file.target = resolved;
      std::free(resolved);
      // Carried over because the rename puts a new inode in the old file's place.
      file.mode = st.st_mode & 07777;
    } else {
      why = "it is neither a regular file, nor a pipe, nor a character device";
      return false;
    }
    file.identity = {true, st.st_dev, st.st_ino, {}};
    return true;
  }
  if (errno != ENOENT) {
    why = error_text(errno);
    return false;
  }
  // stat follows links, so a link to nothing also ends in ENOENT; lstat tells it from a free name.
  struct stat link {};
  if (lstat(path.c_str(), &link) == 0) {
    why = "it is a symbolic link to nothing";
    return false;
  }
  std::string folder;
  std::string name;
  split_path(path, folder, name);
  if (name.empty() || name == "." || name == "..") {
    why = "it names no file";
    return false;
  }
  struct stat in {};
  if (stat(folder.c_str(), &in) != 0) {
    why = error_text(errno);
    return false;
  }
  if (!S_ISDIR(in.st_mode)) {
    why = error_text(ENOTDIR);
    return false;
  }
  file.kind = OutputKind::replaced;
  file.target = path;
  // The mask can be read only by setting it, so it is put back at once. A mask of 027 makes the
  // mode 0640.
  const mode_t mask = umask(0);
  umask(mask);
  file.mode = 0644 & ~mask;
  file.identity = {true, in.st_dev, in.st_ino, name};
  return true;
}

bool open_output(OutputFile& file, std::string& why) {
  if (file.kind != OutputKind::replaced) {
    file.fd = open_without_waiting(file.path, O_WRONLY | O_NOCTTY);
    if (file.fd < 0) {
      why = errno == ENXIO && file.kind == OutputKind::pipe ? "it is a pipe that no program reads" : error_text(errno);
      return false;
    }
    // Swapped for another file since it was looked at: not what was checked.
    struct stat st {};
    // Checked on the descriptor, so the answer is about the file really opened. A device has no
    // known identity and is held to its type alone.
    if (fstat(file.fd, &st) != 0 || (file.kind == OutputKind::pipe ? !S_ISFIFO(st.st_mode) : !S_ISCHR(st.st_mode)) ||
        (file.identity.known && (st.st_dev != file.identity.dev || st.st_ino != file.identity.ino))) {
      close(file.fd);
      file.fd = -1;
      why = "it changed while it was opened";
      return false;
    }
    return true;
  }
  std::string folder;
  std::string name;
  split_path(file.target, folder, name);
  // The target's own folder, since rename cannot cross file systems: "out/a.svg" is written as
  // "out/.a.svg.XXXXXX", where mkostemp overwrites the six X in place.
  std::string pattern = (folder == "/" ? "/" : folder + "/") + "." + name.substr(0, LONGEST_NAME_PART) + ".XXXXXX";
  file.fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (file.fd < 0) {
    why = error_text(errno);
    return false;
  }
  if (!hold_temporary(pattern)) {
    unlink(pattern.c_str());
    close(file.fd);
    file.fd = -1;
    why = error_text(ENAMETOOLONG);
    return false;
  }
  file.temporary = pattern;
  // mkostemp creates the file as 0600. fchmod ignores the umask, which is why plan_output has
  // already applied it to a new file's mode.
  fchmod(file.fd, file.mode);
  return true;
}

bool put_in_place(OutputFile& file, std::string& why) {
  // Closed before the rename because some file systems report a failed write only here; the target
  // is then still untouched and the temporary still listed for discard_outputs.
  const int fd = file.fd;
  file.fd = -1;
  if (close(fd) != 0) {
    why = error_text(errno);
    return false;
  }
  if (file.kind != OutputKind::replaced) return true;
  if (rename(file.temporary.c_str(), file.target.c_str()) != 0) {
    why = error_text(errno);
    return false;
  }
  // Only after the rename: a signal between the two finds the old name gone, while releasing first
  // could leave the temporary behind.
  release_temporary(file.temporary);
  return true;
}

void discard_outputs() {
  if (temporaries_held == 0) return;
  for (auto& slot : temporaries) {
    if (slot[0] != '\0') unlink(slot);
    slot[0] = '\0';
  }
  temporaries_held = 0;
}

void discard_outputs_on_signals() {
  for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction on {};
    on.sa_handler = discard_and_raise;
    sigemptyset(&on.sa_mask);
    sigaction(s, &on, nullptr);
  }
}
