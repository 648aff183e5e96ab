// Keys of line entry, and how the bytes that terminals send become keys.
// Pure functions: no state, no I/O.
#pragma once

#include <cstddef>
#include <string_view>

enum class KeyKind {
  character,   // typed into the line: Key::ch
  enter,
  backspace,
  del,
  left,
  right,
  home,
  end,
  ctrl_left,
  ctrl_right,
  ctrl_end,
  escape,      // erase the whole line
  insert,
  tab,
  line_feed,   // does nothing, but switches insert off
  ignored,     // F1..F12 and Ctrl+T: nothing at all
  refused,     // a special key with no meaning on the line: bell
  brk,         // Ctrl+C, or what stands in for Ctrl+Break
};

struct Key {
  KeyKind kind;
  char ch = 0;  // for KeyKind::character
};

// Ctrl+C and Ctrl+\ (which stands in for Ctrl+Break) as raw-mode bytes.
inline constexpr char CTRL_C = 3;
inline constexpr char CTRL_BACKSLASH = 28;
inline constexpr char CTRL_T = 20;

struct DecodedKey {
  Key key;
  std::size_t length;  // bytes taken; 0 when the bytes so far start a key that is not complete
};

// The first key in bytes read from a keyboard (a terminal in raw mode).
// more_may_follow: further bytes may still arrive soon; when false, an
// incomplete start is decided now (a lone ESC is Escape, a cut-off sequence
// is refused). bytes must not be empty.
DecodedKey decode_keyboard_key(std::string_view bytes, bool more_may_follow);

// A byte of a stream on standard input: each byte is one typed character
// with the meaning the key table gives its code; no sequences.
Key stream_byte_key(char byte);
