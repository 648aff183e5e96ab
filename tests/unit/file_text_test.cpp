// A system file read whole: an unreadable file is never an empty one.
#include "file_text.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The error number separates the cases: the empty file and the folder both give empty text, but
// only the folder gives EISDIR, since opening it works and reading it fails.
TEST(FileText, TellsAnEmptyFileFromOneThatCannotBeRead) {
  const std::string dir = make_scratch_dir("file_text");
  const std::string empty = dir + "/empty";
  const std::string long_text = dir + "/long";
  write_file(empty, "");
  std::string bytes;
  // Numbered lines make a lost or repeated block show up in the comparison.
  for (int i = 0; bytes.size() < 10000; ++i) bytes += "  " + std::to_string(i) + "-037a : parport0\n";
  write_file(long_text, bytes);
  const struct {
    const char* what;
    std::string path;
    int error;
    std::string text;
  } cases[] = {
      {"an empty file is read whole", empty, 0, ""},
      {"a file longer than one read", long_text, 0, bytes},
      {"a missing file", dir + "/missing", ENOENT, ""},
      {"a folder opens but cannot be read", dir, EISDIR, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FileText got = file_text(c.path.c_str());
    EXPECT_EQ(c.error, got.error);
    EXPECT_EQ(c.text, got.text);
  }
  // Reached even after a mismatch, because the checks above do not leave the test.
  std::filesystem::remove_all(dir);
}

TEST(FileText, OneDescriptorReadsTheWholeFileAgainAndAgain) {
  const std::string dir = make_scratch_dir("file_text");
  const std::string path = dir + "/ioports";
  write_file(path, "0000-0cf7 : PCI Bus 0000:00\n");
  // One descriptor serves both reads, so the second sees the new content only if it starts from
  // the beginning of the file again.
  const int fd = open_for_reading(path);
  EXPECT_EQ("0000-0cf7 : PCI Bus 0000:00\n", fd_text(fd).text);
  // The file changes while the descriptor stays open, as /proc/ioports
  // does when a driver loads.
  write_file(path, "0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n");
  const FileText again = fd_text(fd);
  EXPECT_EQ(0, again.error);
  EXPECT_EQ("0000-0cf7 : PCI Bus 0000:00\n  0378-037a : parport0\n", again.text);
  // Moving by 0 from the current place just reports the offset; 0 shows that neither read advanced
  // it.
  EXPECT_EQ(0, lseek(fd, 0, SEEK_CUR)) << "the descriptor's offset stays";
  close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
