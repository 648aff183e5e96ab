/*
 * Small text builders that hold no state, used to put refusal lines together.
 */
#include "refusal_words.h"

#include <cstdio>
#include <cstring>

std::string error_text(int error) { return error != 0 ? std::strerror(error) : "no error code"; }

std::string hex_address(unsigned address) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", address);
  return text;
}

std::string listed(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

std::string printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Without the cast a negative char would widen and print as more than two hex digits.
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5C, so a typed "\x41" cannot pass for an escaped byte.
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      shown += c;
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

