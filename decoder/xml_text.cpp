/*
 * Walks the bytes one UTF-8 sequence at a time: utf8_sequence measures and decodes the next one,
 * and the caller copies it, replaces it or spells it in hex, then moves on by its length. A
 * malformed sequence uses up just one byte, so the walk resumes at the very next byte and ends on
 * every input. xml_escaped works on the output of xml_safe_text, while shown_text applies its own
 * test.
 */
#include "xml_text.h"

#include <cstdint>

namespace {

const char* const REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

bool xml_allows(std::uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

// The length of the well-formed UTF-8 sequence at the start of `bytes` and
// its code point, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view bytes, std::uint32_t& code) {
  // Reads the first byte unchecked, so callers must pass at least one; both loops below test for
  // empty first.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  // Lead byte: its length, the bits it carries, the least code of that length.
  struct Form {
    unsigned char mask, pattern;
    std::size_t length;
    std::uint32_t min;
  };
  constexpr Form FORMS[] = {{0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
  std::size_t length = 0;
  std::uint32_t min = 0;
  for (const Form& f : FORMS) {
    if ((lead & f.mask) != f.pattern) continue;
    length = f.length;
    min = f.min;
    code = lead & static_cast<unsigned char>(~f.mask);
  }
  // A stray continuation byte (0x80 to 0xBF) or a lead of 0xF8 and above fits no form.
  if (length == 0) return 0;
  if (bytes.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(bytes[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // C0 AF decodes to 0x2F, below the 0x80 that two bytes must reach, so it is refused as overlong.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string xml_safe_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::uint32_t code = 0;
    const std::size_t length = utf8_sequence(bytes, code);
    if (length == 0) {
      out += REPLACEMENT;
      bytes.remove_prefix(1);
      continue;
    }
    if (xml_allows(code)) out.append(bytes.substr(0, length));
    else out += REPLACEMENT;
    bytes.remove_prefix(length);
  }
  return out;
}

std::string xml_escaped(std::string_view bytes) {
  std::string out;
  // Going byte by byte cannot split a character: the four escaped ones are ASCII, and no byte of a
  // longer sequence is below 0x80.
  for (const char c : xml_safe_text(bytes)) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  return out;
}

std::string shown_text(std::string_view bytes) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    std::uint32_t code = 0;
    std::size_t length = utf8_sequence(bytes, code);
    // U+009B arrives as the well-formed pair C2 9B, so C1 controls are tested by code point and
    // come out as \xC2\x9B.
    const bool shown_as_is = length != 0 && code >= 0x20 && code != 0x7F && (code < 0x80 || code > 0x9F);
    if (length == 0) length = 1;
    if (shown_as_is) {
      out.append(bytes.substr(0, length));
    } else {
      for (std::size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += "\\x";
        out += HEX[byte >> 4];
        out += HEX[byte & 0xF];
      }
    }
    bytes.remove_prefix(length);
  }
  return out;
}
