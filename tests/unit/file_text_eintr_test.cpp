// A system file's read that a signal interrupts (EINTR) is made again, not
// taken for a failure. No real file of /proc or /sys is interrupted at
// will, so pread itself fails here, by the test's own wrapper of it
// (linked with --wrap=pread), at the reads a case names.
#include "file_text.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

namespace {

std::set<int> interrupted;  // the calls of pread, counted from 1, that fail with EINTR
int calls = 0;

}  // namespace

extern "C" ssize_t __real_pread(int fd, void* buffer, size_t count, off_t offset);
extern "C" ssize_t __wrap_pread(int fd, void* buffer, size_t count, off_t offset) {
  if (interrupted.count(++calls) != 0) {
    errno = EINTR;
    return -1;
  }
  return __real_pread(fd, buffer, count, offset);
}

namespace {

TEST(FileText, AReadInterruptedByASignalIsMadeAgain) {
  const std::string dir = make_scratch_dir("file_text_eintr");
  const std::string path = dir + "/modules";
  std::string bytes;
  for (int i = 0; bytes.size() < 10000; ++i) bytes += "module_" + std::to_string(i) + " 16384 0 - Live 0x0\n";
  write_file(path, bytes);
  const struct {
    const char* what;
    std::set<int> interrupted;
  } cases[] = {
      {"the first read", {1}},
      {"a read after the first block", {2}},
      {"several in a row", {1, 2, 3}},
      {"the read that finds the end", {4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    interrupted = c.interrupted;
    calls = 0;
    const FileText got = file_text(path.c_str());
    EXPECT_EQ(0, got.error);
    EXPECT_EQ(bytes, got.text);
  }
  interrupted.clear();
  std::filesystem::remove_all(dir);
}

}  // namespace
