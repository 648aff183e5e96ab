// The one line of a refusal, around a backend's cause and remedy, and the
// refusals of the port as a whole (the standard streams, the privileges, a
// failed write). Each backend's own causes and lines are in the file beside
// it (port_ppdev_refusal.h, port_direct_io_refusal.h); the words they share
// are in refusal_words.h, a node's access in node_access_text.h, the
// remedies several of them give in port_remedies.h.
#pragma once

#include <string>
#include <string_view>

// "<program>: <text>" and a newline: the one line of a refusal.
std::string port_refusal_line(const char* program_name, const std::string& text);

// The line a failed port write leaves: "<program>: <port>: write failed:
// <error>; the load stopped" and a newline.
std::string port_write_failure_line(const char* program_name, std::string_view port_name, int error);
// The same with the backend's own cause: "<program>: <port>: <cause>; the
// load stopped" and a newline.
std::string port_stop_line(const char* program_name, std::string_view port_name, const std::string& cause);

// The refusals of the port as a whole, "cause" or "cause; remedy".
std::string no_null_device_text(int stream, int error);
std::string privilege_kept_text(int error);
