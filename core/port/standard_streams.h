// Descriptors 0, 1 and 2 before anything else is opened.
#pragma once

#include <string>

// Opens /dev/null, read-only, on each of the standard streams that is
// closed: open() takes the lowest free number, so otherwise the first file
// the program opens (the port) would become its console. A closed standard
// input then reads as an immediate end, and every write to a closed standard
// output or error fails, as on a console that has gone away. False, with
// the refusal's text filled in, when /dev/null itself cannot be opened.
bool open_closed_standard_streams(std::string* refusal);
