// The files a program under test writes to: its standard output, standard
// error and port (its fd 3), each a fresh file in a scratch folder, read
// back once the run is over.
#pragma once

#include "child_process.h"
#include "scratch_files.h"

#include <string>
#include <unistd.h>

// A port left out gets no file: the caller gives the child one of its own
// (a pipe, say).
enum class PortFile { opened, left_out };

// Named prefix + "out", "err" and "port" in folder ("killed-out", say).
struct ChildFiles {
  std::string folder, prefix;
  int out = -1, err = -1, port = -1;
};

struct ChildTexts {
  std::string out, err, port;
};

inline ChildFiles open_child_files(const std::string& folder, const std::string& prefix = "",
                                   PortFile port = PortFile::opened) {
  ChildFiles files{folder, prefix};
  files.out = open_fresh(folder + "/" + prefix + "out");
  files.err = open_fresh(folder + "/" + prefix + "err");
  if (port == PortFile::opened) files.port = open_fresh(folder + "/" + prefix + "port");
  return files;
}

// The child's descriptors 0 to 3: in, then the files; for a port left out,
// the one given.
inline ChildFds child_fds(int in, const ChildFiles& files, int own_port = -1) {
  return {in, files.out, files.err, files.port >= 0 ? files.port : own_port};
}

// Closes the files and reads each back; the port is "" when it was left out.
inline ChildTexts close_and_read(ChildFiles& files) {
  const std::string base = files.folder + "/" + files.prefix;
  ChildTexts texts;
  close(files.out);
  close(files.err);
  texts.out = read_file(base + "out");
  texts.err = read_file(base + "err");
  if (files.port >= 0) {
    close(files.port);
    texts.port = read_file(base + "port");
  }
  files.out = files.err = files.port = -1;
  return texts;
}
