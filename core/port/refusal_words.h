// The words that the refusals of every backend share: an error, an
// address, a list, and a name from outside made safe to show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// strerror, or "no error code" for 0.
std::string error_text(int error);
// "0x378".
std::string hex_address(unsigned address);
// The items with the separator between them.
std::string listed(const std::vector<std::string>& items, std::string_view separator);
// The text with every byte outside printable ASCII as \xNN: a setting or a
// name from outside never puts control bytes on the user's terminal.
std::string printable(std::string_view text);
