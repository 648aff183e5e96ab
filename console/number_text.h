// The console's number text: the characters a printed number shows, worked
// out from the float alone. Print items add the blanks around it.
#pragma once

#include <cstddef>
#include <string_view>

// The number text without its trailing blank: 2 to 13 characters.
struct NumberText {
  char chars[16];
  std::size_t length;
  std::string_view view() const { return {chars, length}; }
};
NumberText console_format_number(float value);
