/*
 * Walks the text line by line and returns the name of the first parport entry that covers the
 * address or whose range reads as zero. A line that does not parse is skipped, so it hides no
 * later one.
 */
#include "ioports.h"

#include <charconv>

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parse_hex(std::string_view s, unsigned* value) {
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), *value, 16);
  // The end pointer must reach the end of s: "037x" converts as far as 037 and is still refused.
  return ec == std::errc{} && ptr == s.data() + s.size() && !s.empty();
}

}  // namespace

std::string ioports_holder(std::string_view text, unsigned address) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    const std::size_t dash = line.find('-');
    const std::size_t colon = line.find(" : ");
    if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon) continue;
    unsigned first = 0, last = 0;
    if (!parse_hex(line.substr(0, dash), &first) || !parse_hex(trimmed(line.substr(dash + 1, colon - dash - 1)), &last))
      continue;
    const std::string_view name = trimmed(line.substr(colon + 3));
    // Bus windows ("PCI Bus 0000:00") span the address too; only the
    // parallel-port driver's own entries hold it.
    if (!name.starts_with("parport")) continue;
    const bool hidden = first == 0 && last == 0;
    // Both ends belong to the range: 0378-037a holds 0x37a but not 0x37b.
    if (hidden || (first <= address && address <= last)) return std::string(name);
  }
  return {};
}
