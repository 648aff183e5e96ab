// Where the picture and the VCD file go. A regular file, or a name not yet
// taken, is written beside its target under a name of its own and put in
// the target's place only when whole, so a run that fails leaves what was
// there before. A character device (/dev/null, a terminal) and a pipe that
// a program reads are written as they are: they hold nothing to lose.
// Anything else is refused before it is opened, and so is a pipe nobody
// reads, which would otherwise hold the open forever.
//
// The folder that ends up written in is opened once and every later step
// names the file relative to it, never following a link at the name: a
// name swapped for a link while the run goes on leads nowhere else. Links
// on the way to the target are followed one at a time, each checked
// where it lies; in a sticky folder only the caller's own.
#pragma once

#include "outputs.h"

#include <array>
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

// How an output's file is put in place: a regular file (or a name not yet
// taken) replaced whole at the end; a character device or a pipe written
// as it is.
enum class Placement { replaced, device, pipe };

// The fields in the order that leaves the least padding: one for each
// output of the table (OUTPUTS, outputs.h).
struct OutputFile {
  dev_t dev = 0;  // where existed: the file that was there, seen as dev, ino and owner,
  ino_t ino = 0;  // which alone may be replaced
  std::string path;       // as given
  std::string name;       // the target's name in its folder
  std::string temporary;  // of a replaced file: its name in the folder
  FileIdentity identity;
  Placement placement = Placement::replaced;
  int folder = -1;  // the target's folder (O_PATH), links followed
  uid_t owner = 0;
  mode_t mode = 0;  // of the file put in place
  int fd = -1;
  bool through_link = false;  // a device or pipe the kernel reaches by a link
  bool existed = false;       // a file was there
};

// The file each output of the table is asked to go to, in its order; empty
// where it is not asked for.
using OutputPaths = std::array<std::string, OUTPUT_COUNT>;
using OutputFiles = std::array<OutputFile, OUTPUT_COUNT>;

// Looks at every output asked for before any is opened: none may be the
// trace (read from trace_fd), standard output, which carries the report, or
// another output, by any name; standard output may not be the trace
// either. Empty, or the refusal: "cannot write --svg out.svg: ...".
std::string plan_outputs(const OutputPaths& paths, int trace_fd, OutputFiles& files);

// Opens output k as planned and says how its writer starts: its
// descriptor, whether it is a replaced file, and where the output needs the
// trace's length ahead and goes to a device or a pipe, that length, from
// trace_fd, which must then be a regular file. Empty, or the refusal.
std::string open_planned_output(std::size_t k, const std::string& path, int trace_fd, OutputFile& file,
                                OutputStart& start);

// Puts every output asked for in its target's place, in the table's
// order. Empty, or the refusal of the first that cannot be.
std::string put_outputs_in_place(const OutputPaths& paths, OutputFiles& files);

// Looks at path without opening it; false, with why, for what cannot be an
// output (a folder, a socket, a block device, a name without a file part,
// another user's link in a sticky folder).
bool plan_output(const std::string& path, OutputFile& file, std::string& why);

// Opens the planned output for writing: a replaced file's temporary, the
// device or the pipe (refused when nobody reads it). False, with why.
bool open_output(OutputFile& file, std::string& why);

// Closes the output and puts a replaced file in its target's place, if
// the target is still the file that was planned for.
bool put_in_place(OutputFile& file, std::string& why);

// Removes every temporary not yet put in place; safe in a signal handler.
void discard_outputs();

// Ends the program by any signal whose default action ends it only after
// the temporaries are removed (those not ignored when the program started;
// SIGPIPE and SIGXFSZ, which the program ignores, are not among them).
void discard_outputs_on_signals();
