// A small text file of the system (/proc, /etc) read whole.
#pragma once

#include <string>

// What a read gave. An unreadable file is never taken for an empty one:
// a caller that needs the contents as proof looks at error first.
struct FileText {
  int error = 0;     // 0 when the file was read to its end, else the errno of the open or read that failed
  std::string text;  // the contents; when error is set, what came before it, if anything
};

FileText file_text(const char* path);

// The same from an open descriptor, always from its start (pread: the
// descriptor's offset stays where it is), so that one descriptor opened
// once can be read again whenever the contents may have changed.
FileText fd_text(int fd);
