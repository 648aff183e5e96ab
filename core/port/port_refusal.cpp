/*
 * Builds the complete lines, which start with the program's name and end in a newline, and two
 * bare causes that have neither.
 */
#include "port_refusal.h"

#include "refusal_words.h"

std::string port_refusal_line(const char* program_name, const std::string& text) {
  return std::string(program_name) + ": " + text + "\n";
}

std::string port_write_failure_line(const char* program_name, std::string_view port_name, int error) {
  return port_stop_line(program_name, port_name, "write failed: " + error_text(error));
}

std::string port_stop_line(const char* program_name, std::string_view port_name, const std::string& cause) {
  // append takes the string_view as it is; operator+ between a std::string and a string_view does
  // not exist before C++26.
  return std::string(program_name).append(": ").append(port_name) + ": " + cause + "; the load stopped\n";
}

std::string no_null_device_text(int stream, int error) {
  return "standard stream " + std::to_string(stream) + " is closed and /dev/null cannot stand in for it: " +
         error_text(error);
}

std::string privilege_kept_text(int error) {
  return "cannot give up its privileges after opening the port: " + error_text(error);
}

