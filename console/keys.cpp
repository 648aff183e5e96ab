#include "keys.h"

namespace {

constexpr char ESC = 27;
// A sequence with no final byte after this many bytes is not one a key
// sends; it is refused whole rather than waited on for ever.
constexpr std::size_t LONGEST_SEQUENCE = 32;

bool is_parameter_or_intermediate(unsigned char c) { return c >= 0x20 && c <= 0x3f; }
bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }

// The parameters of a control sequence: up to two numbers separated by
// ';'. Anything else (private markers, colons, a third number) makes the
// sequence one that no key of the table sends.
struct Parameters {
  int values[2] = {0, 0};
  int count = 0;
  bool odd = false;
};

Parameters parse_parameters(std::string_view text) {
  Parameters p;
  bool in_number = false;
  for (const char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && c != ';') {
      p.odd = true;
      return p;
    }
    // A digit begins a parameter unless it goes on a number, and so does a
    // ';' that follows no number: an empty parameter stands for its default.
    if (!in_number) {
      if (p.count == 2) {
        p.odd = true;
        return p;
      }
      ++p.count;
    }
    in_number = digit;
    int& v = p.values[p.count - 1];
    if (digit && v < 1000) v = v * 10 + (c - '0');
  }
  return p;
}

// xterm's modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl.
bool has_ctrl(int modifier) { return modifier >= 2 && ((modifier - 1) & 4) != 0; }

Key plain(KeyKind kind) { return Key{kind, 0}; }

bool is_function_key_number(int n) {
  return (n >= 11 && n <= 15) || (n >= 17 && n <= 21) || n == 23 || n == 24;
}

// ESC [ number ~ (and rxvt's ^ for Ctrl, $ for Shift, @ for Ctrl+Shift).
Key numbered_key(int number, bool ctrl) {
  switch (number) {
    case 1:
    case 7:
      return plain(KeyKind::home);
    case 2:
      return plain(KeyKind::insert);
    case 3:
      return plain(KeyKind::del);
    case 4:
    case 8:
      return plain(ctrl ? KeyKind::ctrl_end : KeyKind::end);
    default:
      return plain(is_function_key_number(number) ? KeyKind::ignored : KeyKind::refused);
  }
}

// A key named by a final letter (ESC [ x or ESC O x), with its modifier.
Key lettered_key(char final, bool ctrl) {
  switch (final) {
    case 'C':
      return plain(ctrl ? KeyKind::ctrl_right : KeyKind::right);
    case 'D':
      return plain(ctrl ? KeyKind::ctrl_left : KeyKind::left);
    case 'H':
      return plain(KeyKind::home);
    case 'F':
      return plain(ctrl ? KeyKind::ctrl_end : KeyKind::end);
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return plain(KeyKind::ignored);  // F1..F4
    default:
      return plain(KeyKind::refused);  // Up, Down, and whatever else
  }
}

// rxvt's own forms: ESC O c / ESC O d are Ctrl+Right / Ctrl+Left, and
// ESC [ c / ESC [ d are Shift+Right / Shift+Left.
Key rxvt_lowercase_key(char final, bool from_ss3) {
  if (final == 'c') return plain(from_ss3 ? KeyKind::ctrl_right : KeyKind::right);
  if (final == 'd') return plain(from_ss3 ? KeyKind::ctrl_left : KeyKind::left);
  return plain(KeyKind::refused);
}

Key sequence_key(std::string_view parameters, char final, bool from_ss3) {
  const Parameters p = parse_parameters(parameters);
  if (p.odd) return plain(KeyKind::refused);
  if (final >= 'a' && final <= 'd') return rxvt_lowercase_key(final, from_ss3);
  if (!from_ss3 && (final == '~' || final == '^' || final == '$' || final == '@')) {
    const bool ctrl = final == '^' || final == '@' || (final == '~' && has_ctrl(p.values[1]));
    return numbered_key(p.values[0], ctrl);
  }
  // ESC [ 1 ; 5 C carries the modifier second; older terminals send ESC [ 5 C.
  const int modifier = p.count == 0 ? 1 : p.values[p.count - 1];
  return lettered_key(final, has_ctrl(modifier));
}

DecodedKey incomplete(std::string_view bytes, bool more_may_follow) {
  if (more_may_follow) return {plain(KeyKind::refused), 0};
  return {plain(KeyKind::refused), bytes.size()};
}

DecodedKey decode_escape(std::string_view bytes, bool more_may_follow) {
  if (bytes.size() == 1) {
    if (more_may_follow) return {plain(KeyKind::escape), 0};
    return {plain(KeyKind::escape), 1};
  }
  const char introducer = bytes[1];
  // Escape followed by anything else is Escape, and the next byte is a key
  // of its own: keys typed ahead arrive together however they were typed.
  if (introducer != '[' && introducer != 'O') return {plain(KeyKind::escape), 1};
  const bool from_ss3 = introducer == 'O';
  std::size_t i = 2;
  // The Linux console's F1..F5: ESC [ [ A..E. By the rule of control
  // sequences ESC [ [ is already whole ('[' is a final byte), so only those
  // five letters extend it; any other byte after it is a key of its own.
  if (!from_ss3 && i < bytes.size() && bytes[i] == '[') {
    if (i + 1 >= bytes.size()) return incomplete(bytes, more_may_follow);
    const char c = bytes[i + 1];
    if (c >= 'A' && c <= 'E') return {plain(KeyKind::ignored), i + 2};
    return {plain(KeyKind::refused), i + 1};
  }
  for (; i < bytes.size() && i < LONGEST_SEQUENCE; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // rxvt ends Shift-modified keys with '$', which is otherwise an
    // intermediate byte.
    if (is_final(c) || (c == '$' && !from_ss3)) {
      return {sequence_key(bytes.substr(2, i - 2), static_cast<char>(c), from_ss3), i + 1};
    }
    // A control character or a high byte cannot be inside a sequence: what
    // came so far is refused and that byte is a key of its own.
    if (!is_parameter_or_intermediate(c)) return {plain(KeyKind::refused), i};
  }
  if (i >= LONGEST_SEQUENCE) return {plain(KeyKind::refused), i};
  return incomplete(bytes, more_may_follow);
}

}  // namespace

Key stream_byte_key(char byte) {
  switch (byte) {
    case 13:
      return plain(KeyKind::enter);
    case 8:
      return plain(KeyKind::backspace);
    case 9:
      return plain(KeyKind::tab);
    case ESC:
      return plain(KeyKind::escape);
    case CTRL_C:
      return plain(KeyKind::brk);
    case 10:
      return plain(KeyKind::line_feed);
    case CTRL_T:
      return plain(KeyKind::ignored);
    default:
      return Key{KeyKind::character, byte};
  }
}

DecodedKey decode_keyboard_key(std::string_view bytes, bool more_may_follow) {
  const char first = bytes[0];
  if (first == ESC) return decode_escape(bytes, more_may_follow);
  // Terminals send DEL (127) for the Backspace key, some send Ctrl+H (8).
  if (first == 127) return {plain(KeyKind::backspace), 1};
  if (first == CTRL_BACKSLASH) return {plain(KeyKind::brk), 1};
  return {stream_byte_key(first), 1};
}
