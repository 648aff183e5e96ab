// A small text file of the system (/proc, /etc) read whole.
#pragma once

#include <string>

// Its contents; empty when it cannot be read.
std::string file_text(const char* path);
