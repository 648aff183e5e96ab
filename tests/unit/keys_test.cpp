// The key decoder as tables: the sequences terminals send, single bytes
// from the keyboard and from a stream.
#include "keys.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using K = KeyKind;

struct DecodeCase {
  std::string bytes;
  bool more_may_follow;
  KeyKind kind;
  std::size_t length;
};

TEST(KeyDecoder, SequencesRealTerminalsSend) {
  const std::string E = "\x1b";
  const DecodeCase cases[] = {
      // Arrows, both cursor modes; Up and Down have no meaning on the line.
      {E + "[C", true, K::right, 3}, {E + "OC", true, K::right, 3},
      {E + "[D", true, K::left, 3},  {E + "OD", true, K::left, 3},
      {E + "[A", true, K::refused, 3}, {E + "OB", true, K::refused, 3},
      // Home and End in the xterm, tmux/screen/Linux console and rxvt forms.
      {E + "[H", true, K::home, 3}, {E + "OH", true, K::home, 3},
      {E + "[1~", true, K::home, 4}, {E + "[7~", true, K::home, 4},
      {E + "[F", true, K::end, 3}, {E + "OF", true, K::end, 3},
      {E + "[4~", true, K::end, 4}, {E + "[8~", true, K::end, 4},
      {E + "[2~", true, K::insert, 4}, {E + "[3~", true, K::del, 4},
      {E + "[5~", true, K::refused, 4}, {E + "[6~", true, K::refused, 4},
      // Ctrl+Right, Ctrl+Left, Ctrl+End.
      {E + "[1;5C", true, K::ctrl_right, 6}, {E + "Oc", true, K::ctrl_right, 3}, {E + "[5C", true, K::ctrl_right, 4},
      {E + "[1;5D", true, K::ctrl_left, 6}, {E + "Od", true, K::ctrl_left, 3}, {E + "[5D", true, K::ctrl_left, 4},
      {E + "[1;5F", true, K::ctrl_end, 6}, {E + "[8^", true, K::ctrl_end, 4}, {E + "[4;5~", true, K::ctrl_end, 6},
      // F1..F12 in every form: nothing happens.
      {E + "OP", true, K::ignored, 3}, {E + "OS", true, K::ignored, 3},
      {E + "[11~", true, K::ignored, 5}, {E + "[14~", true, K::ignored, 5},
      {E + "[[A", true, K::ignored, 4}, {E + "[[E", true, K::ignored, 4},
      {E + "[15~", true, K::ignored, 5}, {E + "[17~", true, K::ignored, 5}, {E + "[21~", true, K::ignored, 5},
      {E + "[23~", true, K::ignored, 5}, {E + "[24~", true, K::ignored, 5}, {E + "[15;5~", true, K::ignored, 7},
      {E + "[1;2P", true, K::ignored, 6},
      // Other modifiers, and rxvt's Shift forms.
      {E + "[1;2C", true, K::right, 6}, {E + "[1;3D", true, K::left, 6}, {E + "[1;5A", true, K::refused, 6},
      {E + "[c", true, K::right, 3}, {E + "[d", true, K::left, 3}, {E + "[2$", true, K::insert, 4},
      // Unknown sequences are swallowed whole and refused.
      {E + "[99z", true, K::refused, 5}, {E + "[25~", true, K::refused, 5}, {E + "[?1;2c", true, K::refused, 7},
      {E + "[Z", true, K::refused, 3}, {E + "[[Z", true, K::refused, 3}, {E + "[1;2;3C", true, K::refused, 8},
      // Only the first key is taken.
      {E + "[1;5Cabc", true, K::ctrl_right, 6}, {E + "[3~" + E + "[3~", true, K::del, 4},
      // Escape alone, and Escape before something that starts no sequence.
      {E, true, K::escape, 0}, {E, false, K::escape, 1}, {E + "x", true, K::escape, 1},
      {E + E + "[A", true, K::escape, 1}, {E + "1", false, K::escape, 1},
      // Cut short: wait while more may come, refuse what came once it cannot.
      {E + "[", true, K::refused, 0}, {E + "[1;5", true, K::refused, 0}, {E + "[1;5", false, K::refused, 5},
      {E + "O", true, K::refused, 0}, {E + "O", false, K::refused, 2},
      {E + "[[", true, K::refused, 0}, {E + "[[", false, K::refused, 3},
      // ESC [ [ is whole: only A..E extend it, any other byte is a key of its own.
      {E + "[[5", true, K::refused, 3}, {E + "[[\r", true, K::refused, 3}, {E + "[[" + E + "[C", true, K::refused, 3},
      // A control byte cannot stand inside a sequence: it is a key of its own.
      {E + "[1\x03", true, K::refused, 3}, {E + "[\r", true, K::refused, 2},
      {E + "[" + std::string(40, '1'), true, K::refused, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes) + (c.more_may_follow ? " (more may follow)" : ""));
    const DecodedKey k = decode_keyboard_key(c.bytes, c.more_may_follow);
    EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(k.key.kind));
    EXPECT_EQ(c.length, k.length);
  }
}

// xterm's modifier parameter is 1 plus a bit set: 1 Shift, 2 Alt, 4 Ctrl,
// 8 Meta. Ctrl alone decides between a move and a word move, whatever else
// is held, in both the ESC [ 1 ; m x and the older ESC [ m x forms.
TEST(KeyDecoder, OnlyTheCtrlBitOfTheModifierMakesAWordMove) {
  const std::string E = "\x1b";
  for (int m = 1; m <= 16; ++m) {
    SCOPED_TRACE("modifier " + std::to_string(m));
    const bool ctrl = ((m - 1) & 4) != 0;
    const std::string p = std::to_string(m);
    const struct {
      std::string bytes;
      KeyKind kind;
    } cases[] = {
        {E + "[1;" + p + "C", ctrl ? K::ctrl_right : K::right},
        {E + "[1;" + p + "D", ctrl ? K::ctrl_left : K::left},
        {E + "[" + p + "C", ctrl ? K::ctrl_right : K::right},
        {E + "[" + p + "D", ctrl ? K::ctrl_left : K::left},
        {E + "[1;" + p + "F", ctrl ? K::ctrl_end : K::end},
        {E + "[4;" + p + "~", ctrl ? K::ctrl_end : K::end},
        {E + "[1;" + p + "H", K::home},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.bytes));
      const DecodedKey k = decode_keyboard_key(c.bytes, true);
      EXPECT_EQ(static_cast<int>(c.kind), static_cast<int>(k.key.kind));
      EXPECT_EQ(c.bytes.size(), k.length);
    }
  }
}

TEST(KeyDecoder, SingleBytes) {
  struct Case {
    char byte;
    KeyKind keyboard;  // from a terminal in raw mode
    KeyKind stream;    // from a stream: only the key table's codes
  } cases[] = {
      {13, K::enter, K::enter},         {10, K::line_feed, K::line_feed}, {8, K::backspace, K::backspace},
      {127, K::backspace, K::character}, {9, K::tab, K::tab},              {3, K::brk, K::brk},
      {28, K::brk, K::character},       {20, K::ignored, K::ignored},     {'a', K::character, K::character},
      {' ', K::character, K::character}, {0, K::character, K::character},  {'\xe9', K::character, K::character},
      {1, K::character, K::character},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    const DecodedKey k = decode_keyboard_key(std::string(1, c.byte), true);
    EXPECT_EQ(static_cast<int>(c.keyboard), static_cast<int>(k.key.kind));
    EXPECT_EQ(1u, k.length);
    const Key s = stream_byte_key(c.byte);
    EXPECT_EQ(static_cast<int>(c.stream), static_cast<int>(s.kind));
    if (s.kind == K::character) {
      EXPECT_EQ(c.byte, s.ch);
    }
  }
  EXPECT_EQ(static_cast<int>(K::escape), static_cast<int>(stream_byte_key(27).kind));
}

}  // namespace
