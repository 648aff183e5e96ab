#include "output_files.h"

#include "ending_signals.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// The temporaries not yet in place, as fixed buffers a signal handler may
// read: each its folder's descriptor and its name there (empty: a free
// slot). There is one for each output of the table.
struct HeldTemporary {
  int folder;
  char name[NAME_MAX + 1];
};
HeldTemporary temporaries[OUTPUT_COUNT] = {};
// Lets discard_outputs skip its scan. A release leaves it at 1, and the scan then just finds empty
// slots.
volatile sig_atomic_t temporaries_held = 0;

// Leaves room for the ".name.XXXXXX" of a temporary within NAME_MAX.
constexpr std::size_t LONGEST_NAME_PART = 200;
// As the kernel's own bound on the links of one path.
constexpr int MOST_LINKS = 40;

std::string error_text(int error) { return std::strerror(error); }

bool hold_temporary(int folder, const std::string& name) {
  for (auto& slot : temporaries) {
    if (slot.name[0] != '\0') continue;
    if (name.size() >= sizeof slot.name) return false;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    temporaries_held = 1;
    return true;
  }
  return false;
}

void release_temporary(int folder, const std::string& name) {
  for (auto& slot : temporaries)
    if (slot.folder == folder && name == slot.name) slot.name[0] = '\0';
}

// Every signal whose default action ends the program: the terminating
// ones, the crash ones (sent from outside, say) and the realtime ones; the
// temporaries go before any of them ends it. SIGPIPE and SIGXFSZ are not
// among them: ignored, they make a write fail, which is reported.
sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : TERMINATING_SIGNALS) sigaddset(&set, s);
  for (const int s : CRASH_SIGNALS) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
  return set;
}

// The temporaries removed, then the end by the signal's default action.
// (Built with a sanitizer, whose handlers take a signal sent from outside
// for a fault and end the program with a report, the same: by the signal.)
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

// A new file's mode: as the umask leaves it.
mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~mask;
}

// What a path whose last part is no name ("", "." or "..") is said to be.
std::string why_no_name(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? "it is a folder" : "it names no file";
  return errno == ENOENT ? "it names no file" : error_text(errno);
}

// Six characters for a temporary's name that another run is unlikely to hold.
std::string random_suffix() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[6] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) ^ (static_cast<unsigned long>(getpid()) << 20);
    for (auto& b : bytes) b = static_cast<unsigned char>(mix >>= 5);
  }
  std::string suffix;
  for (const unsigned char b : bytes) suffix += letters[b % (sizeof letters - 1)];
  return suffix;
}

// One link's text, read from the link itself (an O_PATH descriptor of it),
// so that it is the same link that was looked at.
bool read_link(int link, std::string& text) {
  char buffer[PATH_MAX];
  const ssize_t n = readlinkat(link, "", buffer, sizeof buffer);
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return false;
  }
  text.assign(buffer, static_cast<std::size_t>(n));
  return true;
}

// Opens name in folder without following it (O_PATH): what it is, and for
// a link its text, read from that same link. In a sticky folder anyone may
// put a link, and swap it at will: only the caller's own is to be followed
// (as the kernel's protected_symlinks would have it, which may be off), so
// another's is refused here. -1, with why, when it cannot be looked at;
// missing tells when nothing is there.
int look_at(int folder, const std::string& name, struct stat& st, std::string& link, bool& missing, std::string& why) {
  missing = false;
  const int entry = openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (entry < 0) {
    missing = errno == ENOENT;
    why = error_text(errno);
    return -1;
  }
  // The folder the link lies in: the root for an absolute name.
  struct stat in {};
  const auto folder_status = [&] { return (folder == AT_FDCWD ? stat("/", &in) : fstat(folder, &in)) == 0; };
  const bool looked = fstat(entry, &st) == 0 && (!S_ISLNK(st.st_mode) || (read_link(entry, link) && folder_status()));
  const int error = errno;
  if (looked && S_ISLNK(st.st_mode) && (in.st_mode & S_ISVTX) != 0 && st.st_uid != geteuid()) {
    close(entry);
    why = "it is another user's symbolic link in a sticky folder";
    return -1;
  }
  if (!looked) {
    close(entry);
    why = error_text(error);
    return -1;
  }
  return entry;
}

// A path's parts, without the empty ones and ".".
std::deque<std::string> parts_of(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    std::string part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = slash + 1;
  }
  return parts;
}

// Opens the folder at path (O_PATH) one part at a time, as the kernel
// would, but with every link on the way looked at as the output's own
// name is (look_at). links counts those followed, within MOST_LINKS for the
// whole output. -1, with why, when it cannot be had.
// From the root a walk goes on with the root's part named whole ("/tmp"),
// not from "/" opened alone: an emulator that lays a target's root over
// this one (qemu's -L, in the arm64 suite) would take a lone "/" for that.
int open_folder(const std::string& path, int& links, std::string& why) {
  bool from_root = !path.empty() && path[0] == '/';
  int at = from_root ? AT_FDCWD : open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (at < 0 && !from_root) {
    why = error_text(errno);
    return -1;
  }
  std::deque<std::string> parts = parts_of(path);
  while (!parts.empty()) {
    const std::string part = from_root ? "/" + parts.front() : parts.front();
    parts.pop_front();
    struct stat st {};
    std::string link;
    bool missing = false;
    const int entry = look_at(at, part, st, link, missing, why);
    if (entry >= 0 && S_ISLNK(st.st_mode)) {
      close(entry);
      if (++links > MOST_LINKS) {
        why = error_text(ELOOP);
        if (at >= 0) close(at);
        return -1;
      }
      if (!link.empty() && link[0] == '/') {
        if (at >= 0) close(at);
        at = AT_FDCWD;
        from_root = true;
      }
      const std::deque<std::string> more = parts_of(link);
      parts.insert(parts.begin(), more.begin(), more.end());
      continue;
    }
    if (at >= 0) close(at);
    at = entry;
    from_root = false;
    if (at < 0) return -1;
    if (!S_ISDIR(st.st_mode)) {
      close(at);
      why = error_text(ENOTDIR);
      return -1;
    }
  }
  if (from_root) {
    at = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at < 0) why = error_text(errno);
  }
  return at;
}

// Whether the folder is of the proc file system, whose links are made by
// the kernel, not by a user.
bool on_proc(int folder) {
  struct statfs fs {};
  return fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// Classifies what the kernel reaches through the proc link at name in
// folder: a regular file is followed further by the caller, one link at a
// time; a device or a pipe is opened through the link by the kernel.
bool plan_reached(int folder, const std::string& name, OutputFile& file, bool& follow, std::string& why) {
  struct stat st {};
  if (fstatat(folder, name.c_str(), &st, 0) != 0) {
    why = errno == ENOENT ? "it is a symbolic link to nothing" : error_text(errno);
    return false;
  }
  follow = S_ISREG(st.st_mode);
  if (follow) return true;
  if (S_ISDIR(st.st_mode)) {
    why = "it is a folder";
    return false;
  }
  if (!S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    why = "it is neither a regular file, nor a pipe, nor a character device";
    return false;
  }
  file.placement = S_ISCHR(st.st_mode) ? Placement::device : Placement::pipe;
  file.through_link = true;
  file.dev = st.st_dev;
  file.ino = st.st_ino;
  if (file.placement == Placement::pipe) file.identity = {true, st.st_dev, st.st_ino, {}};
  return true;
}

// Plans what is at the target's name, which is not a link: a file to replace,
// a device or a pipe to write, or a name not yet taken.
bool plan_entry(const struct stat& st, OutputFile& file, std::string& why) {
  if (S_ISDIR(st.st_mode)) {
    why = "it is a folder";
    return false;
  }
  file.dev = st.st_dev;
  file.ino = st.st_ino;
  file.owner = st.st_uid;
  if (S_ISCHR(st.st_mode)) {
    file.placement = Placement::device;
    return true;  // nothing to lose, nothing to spoil: no identity
  }
  if (S_ISFIFO(st.st_mode)) {
    file.placement = Placement::pipe;
  } else if (S_ISREG(st.st_mode)) {
    file.placement = Placement::replaced;
    file.existed = true;
    // Another user's mode is not taken over: it could give the caller's
    // file to whoever that user lets write theirs. Nor are the set-ID bits:
    // a picture or a capture is no program, and one open to writing would
    // run as the caller whatever anyone put in it.
    file.mode = st.st_uid == geteuid() ? st.st_mode & 07777 & ~(S_ISUID | S_ISGID) : new_file_mode();
  } else {
    why = "it is neither a regular file, nor a pipe, nor a character device";
    return false;
  }
  file.identity = {true, st.st_dev, st.st_ino, {}};
  return true;
}

// Opened without waiting: a device such as a serial line may otherwise wait
// for its carrier, a pipe for a reader; then blocking again, as expected.
int open_without_waiting(int folder, const std::string& name, int flags) {
  const int fd = openat(folder, name.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int status = fcntl(fd, F_GETFL);
  if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// A replaced file's temporary, made beside the target under a name of its
// own and held for the signal handler.
bool make_temporary(OutputFile& file, std::string& why) {
  const std::string stem = "." + file.name.substr(0, LONGEST_NAME_PART) + ".";
  std::string temporary;
  for (int attempt = 0; attempt < 100 && file.fd < 0; ++attempt) {
    temporary = stem + random_suffix();
    file.fd = openat(file.folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file.fd < 0 && errno != EEXIST) break;
  }
  if (file.fd < 0) {
    why = error_text(errno);
    return false;
  }
  if (!hold_temporary(file.folder, temporary)) {
    unlinkat(file.folder, temporary.c_str(), 0);
    close(file.fd);
    file.fd = -1;
    why = error_text(ENAMETOOLONG);
    return false;
  }
  file.temporary = temporary;
  return true;
}

// Written through to the disk; a file system that cannot do that (EINVAL)
// has nothing to wait for.
bool kept_on_disk(int fd) { return fsync(fd) == 0 || errno == EINVAL; }

// Whether the target's name still holds the file that was planned for (or,
// for a new name, nothing): only then may the temporary take its place.
bool target_unchanged(const OutputFile& file) {
  struct stat st {};
  if (fstatat(file.folder, file.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  return file.existed && S_ISREG(st.st_mode) && st.st_dev == file.dev && st.st_ino == file.ino &&
         st.st_uid == file.owner;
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
  std::string at = path;
  int links = 0;
  for (bool through_link = false;; through_link = true) {
    std::string folder_path;
    std::string name;
    split_path(at, folder_path, name);
    if (name.empty() || name == "." || name == "..") {
      why = why_no_name(at);
      return false;
    }
    if (file.folder >= 0) close(file.folder);
    file.folder = open_folder(folder_path, links, why);
    struct stat in {};
    if (file.folder < 0) return false;
    if (fstat(file.folder, &in) != 0) {
      why = error_text(errno);
      return false;
    }
    file.name = name;
    struct stat st {};
    std::string text;
    bool missing = false;
    const int entry = look_at(file.folder, name, st, text, missing, why);
    if (entry < 0) {
      if (!missing) return false;
      if (through_link) {
        why = "it is a symbolic link to nothing";
        return false;
      }
      file.placement = Placement::replaced;
      file.mode = new_file_mode();
      file.identity = {true, in.st_dev, in.st_ino, name};
      return true;
    }
    close(entry);
    if (!S_ISLNK(st.st_mode)) return plan_entry(st, file, why);
    if (++links > MOST_LINKS) {
      why = error_text(ELOOP);
      return false;
    }
    // Through a symbolic link: the file it names is replaced, not the link,
    // and it is followed by hand. But a link of the proc file system
    // (/dev/stdout and /dev/fd/3 lead there) is the kernel's own, and may
    // name a pipe or a device that has no path: the kernel opens those.
    if (on_proc(file.folder)) {
      bool follow = false;
      if (!plan_reached(file.folder, name, file, follow, why)) return false;
      if (!follow) return true;
    }
    if (text.empty() || text[0] != '/') {
      if (folder_path != "/") folder_path += '/';
      text.insert(0, folder_path);
    }
    at = text;
  }
}

bool open_output(OutputFile& file, std::string& why) {
  if (file.placement != Placement::replaced) {
    file.fd = open_without_waiting(file.folder, file.name, O_WRONLY | O_NOCTTY | (file.through_link ? 0 : O_NOFOLLOW));
    if (file.fd < 0) {
      why = errno == ENXIO && file.placement == Placement::pipe ? "it is a pipe that no program reads" : error_text(errno);
      return false;
    }
    // Swapped for another file since it was looked at: not what was checked.
    struct stat st {};
    if (fstat(file.fd, &st) != 0 || (file.placement == Placement::pipe ? !S_ISFIFO(st.st_mode) : !S_ISCHR(st.st_mode)) ||
        st.st_dev != file.dev || st.st_ino != file.ino) {
      close(file.fd);
      file.fd = -1;
      why = "it changed while it was opened";
      return false;
    }
    return true;
  }
  // Made and held with the ending signals blocked: no signal between the
  // two leaves a temporary that the handler does not know of.
  const sigset_t ending = ending_signals();
  sigset_t was;
  sigprocmask(SIG_BLOCK, &ending, &was);
  const bool made = make_temporary(file, why);
  sigprocmask(SIG_SETMASK, &was, nullptr);
  if (made) fchmod(file.fd, file.mode);
  return made;
}

bool put_in_place(OutputFile& file, std::string& why) {
  const int fd = file.fd;
  file.fd = -1;
  // On the disk before it takes the old file's place: after a power cut the
  // name holds the old file or the whole new one, never an empty one.
  const bool kept = file.placement != Placement::replaced || kept_on_disk(fd);
  const int error = errno;
  if (close(fd) != 0 || !kept) {
    why = error_text(kept ? errno : error);
    return false;
  }
  if (file.placement != Placement::replaced) return true;
  // Another file (or a link) in the target's place since it was planned:
  // it is left as it is, and the run's file with it.
  if (!target_unchanged(file)) {
    why = "it changed while it was written";
    return false;
  }
  if (renameat(file.folder, file.temporary.c_str(), file.folder, file.name.c_str()) != 0) {
    why = error_text(errno);
    return false;
  }
  release_temporary(file.folder, file.temporary);
  // The new name on the disk too: the folder's entries, where it may be read.
  const int folder = openat(file.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return true;
  const bool entered = kept_on_disk(folder);
  const int entry_error = errno;
  close(folder);
  if (!entered) why = error_text(entry_error);
  return entered;
}

namespace {

// "--svg out.svg".
std::string named_output(std::size_t k, const std::string& path) { return std::string(OUTPUTS[k].option) + " " + path; }

bool is_regular(int fd, std::uint64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

}  // namespace

std::string plan_outputs(const OutputPaths& paths, int trace_fd, OutputFiles& files) {
  const FileIdentity trace = identity_of_descriptor(trace_fd);
  const FileIdentity report = identity_of_descriptor(STDOUT_FILENO);
  if (same_file(trace, report)) return "standard output is the trace being read";
  std::string why;
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k) {
    if (paths[k].empty()) continue;
    const std::string named = named_output(k, paths[k]);
    if (!plan_output(paths[k], files[k], why)) {
      std::string refusal = "cannot write " + named;
      return refusal.append(": ").append(why);
    }
    if (same_file(files[k].identity, trace)) return named + " is the trace being read; name another file";
    if (same_file(files[k].identity, report)) return named + " is standard output, which carries the report";
  }
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
    for (std::size_t later = k + 1; later < OUTPUT_COUNT; ++later)
      if (!paths[k].empty() && !paths[later].empty() && same_file(files[k].identity, files[later].identity))
        return named_output(k, paths[k]) + " and " + named_output(later, paths[later]) + " are the same file";
  return {};
}

std::string open_planned_output(std::size_t k, const std::string& path, int trace_fd, OutputFile& file,
                                OutputStart& start) {
  start.replaced = file.placement == Placement::replaced;
  if (OUTPUTS[k].without_length != nullptr && !start.replaced && !is_regular(trace_fd, start.known_steps))
    return std::string(OUTPUTS[k].without_length) + " " + path +
           ": it is not a regular file and the trace's length is not known ahead";
  std::string why;
  if (!open_output(file, why)) return "cannot write " + named_output(k, path) + ": " + why;
  start.fd = file.fd;
  return {};
}

std::string put_outputs_in_place(const OutputPaths& paths, OutputFiles& files) {
  std::string why;
  for (std::size_t k = 0; k < OUTPUT_COUNT; ++k)
    if (!paths[k].empty() && !put_in_place(files[k], why)) return "cannot write " + paths[k] + ": " + why;
  return {};
}

void discard_outputs() {
  if (temporaries_held == 0) return;
  for (auto& slot : temporaries) {
    if (slot.name[0] != '\0') unlinkat(slot.folder, slot.name, 0);
    slot.name[0] = '\0';
  }
  temporaries_held = 0;
}

void discard_outputs_on_signals() {
  const sigset_t all = ending_signals();
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&all, s) != 1) continue;
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction on {};
    on.sa_handler = discard_and_raise;
    on.sa_mask = all;  // one removal at a time
    sigaction(s, &on, nullptr);
  }
}
