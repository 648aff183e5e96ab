// Text from outside (a title, a file name, a capture's words) made fit for
// an XML document, or for a terminal.
#pragma once

#include <string>
#include <string_view>

// Valid UTF-8 made only of characters XML 1.0 allows: each byte of a
// malformed sequence (overlong, surrogate, beyond U+10FFFF, cut short) and
// each character XML forbids (controls other than tab, line feed and
// carriage return, U+FFFE, U+FFFF) becomes U+FFFD.
std::string xml_safe_text(std::string_view bytes);

// xml_safe_text with &, <, > and " written as references.
std::string xml_escaped(std::string_view bytes);

// For a message on a terminal: every control character (C0, DEL and C1,
// ESC among them) and every byte that is not well-formed UTF-8 shown as
// \xHH, so no name or word of a file can move the cursor or clear the screen.
std::string shown_text(std::string_view bytes);
