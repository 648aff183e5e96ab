// The adapter's serial port: found in a sysfs tree as the kernel's serial
// drivers lay it out, and the programs that have it open found among real
// processes holding a real terminal (a pseudo-terminal stands in for the
// adapter's tty: what is looked for is a character device's numbers).
#include "port_usb_tty.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void put(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  write_file(path, text);
}

TEST(UsbTty, FoundUnderChannelAsInterfaceOfTheActiveConfiguration) {
  const std::string root = make_scratch_dir("usb_tty_sysfs");
  // usb-serial (ftdi_sio): a port folder with its tty below it.
  put(root + "/1-1/bConfigurationValue", "1\n");
  put(root + "/1-1:1.0/ttyUSB3/tty/ttyUSB3/dev", "188:3\n");
  // A tty of the interface itself (cdc-acm's way), in configuration 2.
  put(root + "/1-2/bConfigurationValue", "2\n");
  put(root + "/1-2:1.0/tty/ttyACM0/dev", "9:9\n");
  put(root + "/1-2:2.0/tty/ttyACM1/dev", "166:1\n");
  // Bound to no serial driver: no tty.
  put(root + "/1-3/bConfigurationValue", "1\n");
  put(root + "/1-3:1.0/bInterfaceNumber", "00\n");
  // Another channel's tty is not channel A's.
  put(root + "/1-4/bConfigurationValue", "1\n");
  put(root + "/1-4:1.1/ttyUSB5/tty/ttyUSB5/dev", "188:5\n");
  // Not configured: no interface at all.
  put(root + "/1-5/bConfigurationValue", "\n");

  const struct {
    const char* device;
    bool found;
    const char* name;
    unsigned major, minor;
  } cases[] = {
      {"1-1", true, "ttyUSB3", 188, 3}, {"1-2", true, "ttyACM1", 166, 1}, {"1-3", false, "", 0, 0},
      {"1-4", false, "", 0, 0},         {"1-5", false, "", 0, 0},         {"1-9", false, "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    UsbTty tty;
    ASSERT_EQ(usb_adapter_tty(root, c.device, &tty), c.found);
    if (!c.found) continue;
    EXPECT_EQ(tty.name, c.name);
    EXPECT_EQ(tty.major, c.major);
    EXPECT_EQ(tty.minor, c.minor);
  }
  std::filesystem::remove_all(root);
}

TEST(UsbTty, TheControllingTerminalIsReadPastAnyProgramName) {
  const struct {
    const char* what;
    const char* line;
    bool has;
    unsigned major, minor;
  } cases[] = {
      {"a serial port", "812 (minicom) S 1 812 812 48131 812 4194560 ...", true, 188, 3},
      {"a name with blanks and parentheses", "9 (a) S 1 ((x) S 1 2 3 34820 0 0", true, 136, 4},
      {"a minor past 255 (bits 20 and up)", "5 (sh) S 1 5 5 1083392 5", true, 136, 256},
      {"no controlling terminal", "1 (init) S 0 1 1 0 -1 4194560", false, 0, 0},
      {"a cut line", "1 (init) S 0 1", false, 0, 0},
      {"no name at all", "garbage", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned major_number = 0, minor_number = 0;
    ASSERT_EQ(controlling_tty(c.line, &major_number, &minor_number), c.has);
    if (!c.has) continue;
    EXPECT_EQ(major_number, c.major);
    EXPECT_EQ(minor_number, c.minor);
  }
}

enum class ChildKeeps { a_descriptor, only_as_controlling_terminal, nothing };

struct Child {
  pid_t pid = -1;
  int release = -1;  // the child ends when this closes
};

// A child that opens the terminal by its name, keeps what it was asked to
// keep, and waits until its pipe closes.
Child start_child_on(const std::string& terminal, ChildKeeps keeps) {
  int ready[2], release[2];
  if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return {};
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    close(ready[0]);
    close(release[1]);
    // A session leader without a terminal takes the one it opens as its own.
    if (keeps == ChildKeeps::only_as_controlling_terminal && setsid() < 0) _exit(2);
    const int flags = O_RDWR | O_CLOEXEC | (keeps == ChildKeeps::only_as_controlling_terminal ? 0 : O_NOCTTY);
    const int fd = open(terminal.c_str(), flags);
    if (fd < 0) _exit(2);
    if (keeps != ChildKeeps::a_descriptor) close(fd);
    const char answer = 'y';
    if (write(ready[1], &answer, 1) != 1) _exit(2);
    char ignored;
    while (read(release[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    _exit(0);
  }
  close(ready[1]);
  close(release[0]);
  child.release = release[1];
  char answer = 'n';
  while (child.pid > 0 && read(ready[0], &answer, 1) < 0 && errno == EINTR) {
  }
  close(ready[0]);
  if (answer != 'y' && child.pid > 0) kill(child.pid, SIGKILL);
  return child;
}

void end_child(const Child& child) {
  close(child.release);
  while (waitpid(child.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

TEST(UsbTty, EveryOtherProcessThatHasItOpenIsFoundWithItsProgramAndUser) {
  std::string own_name = read_file("/proc/self/comm");
  own_name = own_name.substr(0, own_name.find('\n'));
  const struct {
    const char* what;
    ChildKeeps keeps;
    bool found;
  } cases[] = {
      {"a descriptor on it", ChildKeeps::a_descriptor, true},
      {"its controlling terminal, every descriptor on it closed", ChildKeeps::only_as_controlling_terminal, true},
      {"opened and closed again", ChildKeeps::nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A terminal of its own for each case; this process keeps only its
    // other side, which is another device.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string terminal = ptsname(master);
    struct stat node{};
    ASSERT_EQ(stat(terminal.c_str(), &node), 0);
    UsbTty tty;
    tty.name = terminal.substr(5);
    tty.major = major(node.st_rdev);
    tty.minor = minor(node.st_rdev);

    const Child child = start_child_on(terminal, c.keeps);
    ASSERT_GT(child.pid, 0);
    std::vector<TtyHolder> holders;
    EXPECT_EQ(tty_holders(tty, &holders), 0);
    end_child(child);
    close(master);
    if (!c.found) {
      EXPECT_TRUE(holders.empty());
      continue;
    }
    ASSERT_EQ(holders.size(), 1u);
    EXPECT_EQ(holders[0].pid, child.pid);
    EXPECT_EQ(holders[0].program, own_name);
    EXPECT_TRUE(holders[0].uid_seen);
    EXPECT_EQ(holders[0].uid, getuid());
  }
}

}  // namespace
