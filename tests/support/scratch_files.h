// Scratch files of a test: a private folder, files opened afresh for a
// child's descriptors, and their contents read back.
#pragma once

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

inline std::string make_scratch_dir(const std::string& name) {
  std::string pattern = (std::filesystem::temp_directory_path() / (name + ".XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  return pattern;
}

// Empty, for reading and writing; not inherited past exec unless placed.
inline int open_fresh(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

// A fresh regular file that no name leads to (made with a name of its
// own, then unlinked): for a child's output that no test reads back. No
// other run or user can hold it, and nothing is left behind.
inline int open_unnamed_file() {
  std::string pattern = (std::filesystem::temp_directory_path() / "synthset-out.XXXXXX").string();
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot make a scratch file in " + pattern);
  unlink(pattern.c_str());
  return fd;
}

inline int open_for_reading(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

inline long file_size(int fd) {
  struct stat st{};
  fstat(fd, &st);
  return static_cast<long>(st.st_size);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}
