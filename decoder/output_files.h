// Where the picture and the VCD file go. A regular file, or a name not yet
// taken, is written beside its target under a name of its own and put in
// the target's place only when whole, so a run that fails leaves what was
// there before. A character device (/dev/null, a terminal) and a pipe that
// a program reads are written as they are: they hold nothing to lose.
// Anything else is refused before it is opened, and so is a pipe nobody
// reads, which would otherwise hold the open forever.
#pragma once

#include <string>
#include <sys/types.h>

// What a file is, to tell when two names are one file: its device and
// inode, or, for a name not yet taken, its folder's and the name in it.
struct FileIdentity {
  bool known = false;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // empty for a file that exists
};

bool same_file(const FileIdentity& a, const FileIdentity& b);

// An open descriptor's file, when it is a regular file or a pipe, which
// reading or writing through another name would spoil; else unknown.
FileIdentity identity_of_descriptor(int fd);

enum class OutputKind { replaced, device, pipe };

struct OutputFile {
  std::string path;    // as given
  std::string target;  // the file that ends up written, links followed
  OutputKind kind = OutputKind::replaced;
  FileIdentity identity;
  mode_t mode = 0;         // of the file put in place
  std::string temporary;   // of a replaced file: where it is written first
  int fd = -1;
};

// Looks at path without opening it; false, with why, for what cannot be an
// output (a folder, a socket, a block device, a name without a file part).
bool plan_output(const std::string& path, OutputFile& file, std::string& why);

// Opens the planned output for writing: a replaced file's temporary, the
// device or the pipe (refused when nobody reads it). False, with why.
bool open_output(OutputFile& file, std::string& why);

// Closes the output and puts a replaced file in its target's place.
bool put_in_place(OutputFile& file, std::string& why);

// Removes every temporary not yet put in place; safe in a signal handler.
void discard_outputs();

// Ends the program by SIGHUP, SIGINT, SIGQUIT or SIGTERM only after the
// temporaries are removed (those not ignored when the program started).
void discard_outputs_on_signals();
