// The key decoder and the line editor as tables. Every editor step is fed
// to a screen model, which must then show the line and its cursor.
#include "keys.h"
#include "line_editor.h"
#include "support/edit_line_check.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A line being edited, with a screen model fed everything drawn.
struct Session {
  EditLine line;
  ScreenModel screen;
  EditResult last{EditOutcome::editing, false};
  std::string drawn;  // by the last key

  explicit Session(int origin) : line(start_edit_line(origin)), screen(origin) {}

  void press(Key k) {
    Drawing d;
    last = edit_line_key(line, k, d);
    drawn.assign(d.view());
    screen.apply(drawn);
    const std::string fault = check_edit_line(line, screen, last.outcome != EditOutcome::editing);
    ASSERT_EQ("", fault) << "after key " << static_cast<int>(k.kind);
  }
  void press(KeyKind kind) { press(Key{kind, 0}); }
  void type(const std::string& s) {
    for (char c : s) press(Key{K::character, c});
  }
  std::string text() const { return std::string(line.view()); }
};

struct EditCase {
  const char* name;
  std::string typed;             // first
  std::vector<KeyKind> keys;     // then
  std::string text;
  std::size_t cursor;
  bool insert;
  bool bell_on_last;
};

TEST(LineEditor, KeyTable) {
  const EditCase cases[] = {
      {"overwrite in the middle", "12345", {K::left, K::left}, "12345", 3, false, false},
      {"backspace", "123", {K::backspace}, "12", 2, false, false},
      {"backspace at 0 deletes under the cursor", "123", {K::home, K::backspace}, "23", 0, false, false},
      {"backspace on an empty line: nothing, no bell", "", {K::backspace}, "", 0, false, false},
      {"delete under the cursor", "123", {K::home, K::del}, "23", 0, false, false},
      {"delete at the end: nothing", "123", {K::del}, "123", 3, false, false},
      {"left at 0: nothing", "", {K::left}, "", 0, false, false},
      {"right inside", "123", {K::home, K::right}, "123", 1, false, false},
      {"right at the end types a blank", "12", {K::right}, "12 ", 3, false, false},
      {"insert switches the flag", "12", {K::insert}, "12", 2, true, false},
      {"insert twice switches it back", "12", {K::insert, K::insert}, "12", 2, false, false},
      {"left switches insert off", "12", {K::insert, K::left}, "12", 1, false, false},
      {"home, end switch insert off", "12", {K::insert, K::home, K::insert, K::end}, "12", 2, false, false},
      {"backspace and delete keep it", "123", {K::insert, K::backspace, K::home, K::insert, K::del}, "2", 0, true, false},
      {"tab keeps it", "1", {K::insert, K::tab}, "1       ", 8, true, false},
      {"line feed switches it off", "1", {K::insert, K::line_feed}, "1", 1, false, false},
      {"function keys keep it", "1", {K::insert, K::ignored}, "1", 1, true, false},
      {"refused key keeps it and rings", "1", {K::insert, K::refused}, "1", 1, true, true},
      {"escape erases", "123", {K::insert, K::escape}, "", 0, false, false},
      {"ctrl+end erases to the end", "12345", {K::left, K::left, K::ctrl_end}, "123", 3, false, false},
      {"tab to the next multiple of 8", "123456789", {K::tab}, "123456789       ", 16, false, false},
      {"tab at a multiple of 8 goes a whole stop", "12345678", {K::tab}, "12345678        ", 16, false, false},
      {"tab overwrites with insert off", "1234567890", {K::home, K::right, K::tab}, "1       90", 8, false, false},
      {"ctrl+left to the start of the word", "ab, cd", {K::ctrl_left}, "ab, cd", 4, false, false},
      {"ctrl+left from inside a word", "ab cd", {K::left, K::ctrl_left}, "ab cd", 3, false, false},
      {"ctrl+left to 0", "  ab", {K::ctrl_left, K::ctrl_left}, "  ab", 0, false, false},
      {"ctrl+right to the next word", "ab, cd", {K::home, K::ctrl_right}, "ab, cd", 4, false, false},
      {"ctrl+right from the last word to the end", "ab, cd", {K::home, K::ctrl_right, K::ctrl_right}, "ab, cd", 6, false, false},
      {"ctrl+right over non-words", "-+- x", {K::home, K::ctrl_right}, "-+- x", 4, false, false},
      {"words are letters and digits only", "a_b9", {K::ctrl_left}, "a_b9", 2, false, false},
      {"ctrl+left over a number", "433 425", {K::ctrl_left}, "433 425", 4, false, false},
      {"ctrl+left over digits and letters alike", "1a2b 3c4", {K::ctrl_left, K::ctrl_left}, "1a2b 3c4", 0, false, false},
      {"ctrl+right over a number", "433 425", {K::home, K::ctrl_right}, "433 425", 4, false, false},
      {"ctrl+right from inside a number", "1234 -56", {K::home, K::right, K::ctrl_right}, "1234 -56", 6, false, false},
      {"enter moves the cursor to the end", "123", {K::home, K::enter}, "123", 3, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(18);
    s.type(c.typed);
    for (const auto k : c.keys) s.press(k);
    EXPECT_EQ(c.text, s.text());
    EXPECT_EQ(c.cursor, s.line.cursor);
    EXPECT_EQ(c.insert, s.line.insert);
    EXPECT_EQ(c.bell_on_last, s.last.bell);
  }
}

TEST(LineEditor, InsertModeShiftsTheRest) {
  Session s(18);
  s.type("1245");
  s.press(K::left);
  s.press(K::left);
  s.press(K::insert);
  s.type("3");
  EXPECT_EQ("12345", s.text());
  EXPECT_EQ(3u, s.line.cursor);
  EXPECT_TRUE(s.line.insert);
}

TEST(LineEditor, OutcomesOfEnterAndBreak) {
  Session s(18);
  s.type("12");
  s.press(K::home);
  s.press(K::brk);
  EXPECT_EQ(static_cast<int>(EditOutcome::broken), static_cast<int>(s.last.outcome));
  EXPECT_EQ(2u, s.line.cursor);
  Session t(18);
  t.press(K::enter);
  EXPECT_EQ(static_cast<int>(EditOutcome::accepted), static_cast<int>(t.last.outcome));
}

TEST(LineEditor, TheLimitIs255Characters) {
  Session s(18);
  s.type(std::string(255, '7'));
  EXPECT_FALSE(s.last.bell);
  s.type("8");
  EXPECT_TRUE(s.last.bell);
  EXPECT_EQ(std::string(255, '7'), s.text());
  EXPECT_EQ("", s.drawn) << "a refused character draws nothing";
  s.press(K::right);
  EXPECT_TRUE(s.last.bell) << "Right at the end of a full line";
  s.press(K::home);
  s.press(K::insert);
  s.type("9");
  EXPECT_TRUE(s.last.bell) << "inserting into a full line";
  s.press(K::insert);
  s.type("9");
  EXPECT_FALSE(s.last.bell) << "overwriting in a full line";
  EXPECT_EQ('9', s.text()[0]);

  // Tab near the limit: the blanks that fit, then the bell.
  Session t(0);
  t.type(std::string(252, 'x'));
  t.press(K::tab);
  EXPECT_TRUE(t.last.bell);
  EXPECT_EQ(std::string(252, 'x') + "   ", t.text());
}

// What is sent for one key: only what the screen must change.
TEST(LineEditor, RedrawsOnlyWhatChanged) {
  Session s(18);
  s.type("12");
  EXPECT_EQ("2", s.drawn) << "an appended character is the character alone";
  s.press(K::left);
  s.type("9");
  EXPECT_EQ("9", s.drawn) << "an overwrite in place";
  s.press(K::home);
  EXPECT_EQ("\b\b", s.drawn);
  s.press(K::end);
  EXPECT_EQ("\x1b[2C", s.drawn);
  s.press(K::insert);
  s.press(K::escape);
  EXPECT_EQ("\b\b  \b\b", s.drawn) << "blanks over what is gone, then back";
  s.press(K::backspace);
  EXPECT_EQ("", s.drawn);

  // Insert and delete at the start of a 200-character line: the tail
  // moves, and nothing else is written but the cursor's way back.
  Session t(18);
  std::string tail;
  for (int i = 0; i < 200; ++i) tail += static_cast<char>('a' + i % 26);
  t.type(tail);
  t.press(K::home);
  t.press(K::insert);
  t.type("Z");
  std::string printed;
  for (char c : t.drawn)
    if (c >= 32 && c <= 126) printed += c;
  EXPECT_EQ(0u, printed.find("Z" + tail)) << printed;
  EXPECT_LE(t.drawn.size(), tail.size() + 1 + 2 * 2 + 12);
  t.press(K::home);
  t.press(K::del);
  EXPECT_EQ(tail, t.text());
  EXPECT_LE(t.drawn.size(), tail.size() + 1 + 2 * 2 + 12);
}

// Lines that reach the margin: the console's wrap rule, a CR LF ahead of
// the character that follows column 79, never the terminal's own wrap.
TEST(LineEditor, RowsAndTheMargin) {
  {
    SCOPED_TRACE("a line that ends at the margin, accepted");
    Session s(18);
    s.type(std::string(62, 'x'));
    EXPECT_EQ(80, edit_line_screen_column(s.line));
    s.press(K::home);
    s.press(K::enter);
    EXPECT_EQ(80, edit_line_screen_column(s.line)) << "a line end then starts the next row";
  }
  {
    SCOPED_TRACE("onto the next row and back");
    Session s(18);
    s.type(std::string(63, 'x'));
    EXPECT_EQ(1, edit_line_screen_column(s.line));
    s.press(K::backspace);
    s.press(K::backspace);
    s.press(K::left);
    s.press(K::end);
    s.type("yz");
    s.press(K::ctrl_left);
    s.press(K::ctrl_right);
    s.press(K::enter);
    EXPECT_EQ(1, edit_line_screen_column(s.line));
  }
  {
    SCOPED_TRACE("a prompt that fills its row");
    Session s(80);
    EXPECT_EQ(80, edit_line_screen_column(s.line));
    s.type("5");
    EXPECT_EQ("\r\n5", s.drawn);
    s.press(K::escape);
    s.press(K::enter);
  }
  {
    SCOPED_TRACE("a longer line cut back to the margin");
    Session s(0);
    s.type(std::string(100, 'x'));
    s.press(K::home);
    s.press(K::ctrl_right);
    for (int i = 0; i < 20; ++i) s.press(K::backspace);
    s.press(K::enter);
    EXPECT_EQ(80u, s.line.length);
    EXPECT_EQ(80, edit_line_screen_column(s.line));
  }
}

// After a stop the line is drawn afresh on a new row: the whole text, the
// cursor at its place, and the editor's idea of the screen right, so that
// the keys that follow draw correctly there.
TEST(LineEditor, RedrawnAfreshAfterAStop) {
  struct Case {
    const char* name;
    int origin;
    std::size_t length;
    std::size_t lefts;  // Left presses after typing
  } cases[] = {
      {"empty line", 18, 0, 0},
      {"short line, cursor inside", 18, 4, 2},
      {"to the margin, cursor behind it", 18, 62, 0},
      {"over three rows, cursor in the middle", 18, 200, 117},
      {"cursor at a wrap point", 18, 150, 88},
      {"full line", 18, LINE_LIMIT, 0},
      {"a prompt that filled its row", 80, 10, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.origin);
    std::string text;
    for (std::size_t i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
    s.type(text);
    for (std::size_t i = 0; i < c.lefts; ++i) s.press(K::left);
    const std::size_t cursor = s.line.cursor;
    Session again(c.origin);
    again.line = s.line;
    Drawing d;
    edit_line_redraw(again.line, c.origin, d);
    again.screen.apply(d.view());
    EXPECT_EQ("", check_edit_line(again.line, again.screen, false));
    EXPECT_EQ(text, again.text());
    EXPECT_EQ(cursor, again.line.cursor);
    again.press(K::home);
    again.type("z");
    again.press(K::end);
    again.press(K::enter);
    EXPECT_EQ(c.length == 0 ? "z" : "z" + text.substr(1), again.text());
  }
}

}  // namespace
