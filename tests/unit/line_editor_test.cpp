// The line editor as tables. Every editor step is fed to a screen model,
// which must then show the line and its cursor.
#include "keys.h"
#include "line_editor.h"
#include "support/edit_line_check.h"
#include "support/screen_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using K = KeyKind;

// A line being edited, with a screen model fed everything drawn.
struct Session {
  // Built with the same origin as the screen below; if the two differed, the comparison after each
  // key would fail.
  EditLine line;
  ScreenModel screen;
  EditResult last{EditOutcome::editing, false};
  std::string drawn;  // by the last key

  explicit Session(int origin) : line(start_edit_line(origin)), screen(origin) {}

  // Applies one key, feeds the bytes it drew to the screen model and compares the model with the
  // line. A mismatch is a fatal failure, but it leaves only this function, so the test goes on
  // with its next key.
  void press(Key k) {
    Drawing d;
    last = edit_line_key(line, k, d);
    // Copied into the session because the drawing is local to this call, while tests look at the
    // bytes later.
    drawn.assign(d.view());
    screen.apply(drawn);
    const std::string fault = check_edit_line(line, screen, last.outcome != EditOutcome::editing);
    ASSERT_EQ("", fault) << "after key " << static_cast<int>(k.kind);
  }
  void press(KeyKind kind) { press(Key{kind, 0}); }
  // Each character is a key of its own, so afterwards the result and the drawn bytes describe the
  // last character only.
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
  // Concerns the final key pressed; bells from earlier keys are not looked at.
  bool bell_on_last;
};

// Tab stops count from the start of the line, not from the screen's edge: nine characters at
// origin 18 are padded to 16, not to screen column 32. In the case where backspace and delete keep
// insert on, Home switches it off in between, which is why Insert is pressed twice.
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
    // A new session for each row, so neither the insert flag nor the screen carries over.
    Session s(18);
    s.type(c.typed);
    for (const auto k : c.keys) s.press(k);
    EXPECT_EQ(c.text, s.text());
    EXPECT_EQ(c.cursor, s.line.cursor);
    EXPECT_EQ(c.insert, s.line.insert);
    EXPECT_EQ(c.bell_on_last, s.last.bell);
  }
}

// Two Lefts put the cursor at 2, between 2 and 4; the 3 goes in there, the cursor moves on to 3
// and insert stays on.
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
  // Break, like Enter, takes the cursor to the end of the line first, here from 0 to 2.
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
  // Right at the end types a blank, so it meets the same limit as a character.
  s.press(K::right);
  EXPECT_TRUE(s.last.bell) << "Right at the end of a full line";
  s.press(K::home);
  s.press(K::insert);
  s.type("9");
  EXPECT_TRUE(s.last.bell) << "inserting into a full line";
  // The second Insert switches the mode off again; the 9 then replaces the first character, and
  // the length stays at 255.
  s.press(K::insert);
  s.type("9");
  EXPECT_FALSE(s.last.bell) << "overwriting in a full line";
  EXPECT_EQ('9', s.text()[0]);

  // Tab near the limit: the blanks that fit, then the bell.
  Session t(0);
  // The next stop after 252 is 256, four blanks away, but only three fit below the limit.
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
  // A move to the right is sent as one cursor sequence with its count, while the move back above
  // used one backspace per column.
  EXPECT_EQ("\x1b[2C", s.drawn);
  s.press(K::insert);
  s.press(K::escape);
  // The line holds two characters with the cursor behind them: two steps back, two blanks, two
  // steps back again.
  EXPECT_EQ("\b\b  \b\b", s.drawn) << "blanks over what is gone, then back";
  s.press(K::backspace);
  EXPECT_EQ("", s.drawn);

  // Insert and delete at the start of a 200-character line: the tail
  // moves, and nothing else is written but the cursor's way back.
  Session t(18);
  std::string tail;
  // Cycling letters rather than one repeated letter, so that a shifted or missing character is
  // noticed.
  for (int i = 0; i < 200; ++i) tail += static_cast<char>('a' + i % 26);
  t.type(tail);
  t.press(K::home);
  t.press(K::insert);
  t.type("Z");
  // Keeps the printable bytes, which include the tail ends of cursor sequences; the search
  // therefore asks only that the new text comes first.
  std::string printed;
  for (char c : t.drawn)
    if (c >= 32 && c <= 126) printed += c;
  EXPECT_EQ(0u, printed.find("Z" + tail)) << printed;
  // At origin 18 the 201 characters cross the margin twice, which gives two line ends of two
  // bytes; the last 12 bytes are for the cursor's return, 217 in all.
  EXPECT_LE(t.drawn.size(), tail.size() + 1 + 2 * 2 + 12);
  // Home also switches insert off and puts the cursor back on the Z, which Delete then removes.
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
    // 18 + 62 = 80: a line that just fills its row is reported at column 80, not at column 0 of
    // the next, because no break has been sent yet.
    EXPECT_EQ(80, edit_line_screen_column(s.line));
    s.press(K::home);
    s.press(K::enter);
    EXPECT_EQ(80, edit_line_screen_column(s.line)) << "a line end then starts the next row";
  }
  {
    SCOPED_TRACE("onto the next row and back");
    Session s(18);
    s.type(std::string(63, 'x'));
    // The 63rd character forces the break and stands in column 0 of the new row, leaving the
    // cursor at 1.
    EXPECT_EQ(1, edit_line_screen_column(s.line));
    s.press(K::backspace);
    s.press(K::backspace);
    s.press(K::left);
    s.press(K::end);
    // Two backspaces had left 61 characters, so these two bring the line to 63 and over the margin
    // a second time.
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
    // With the row already full, the break comes out together with the first character.
    EXPECT_EQ("\r\n5", s.drawn);
    s.press(K::escape);
    s.press(K::enter);
  }
  {
    SCOPED_TRACE("a longer line cut back to the margin");
    Session s(0);
    s.type(std::string(100, 'x'));
    s.press(K::home);
    // The line is a single word, so this goes straight to its end, and the 20 backspaces then
    // leave 80 of the 100 characters.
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
    // The cursor ends at length minus this: 150 - 88 = 62, and 18 + 62 = 80 is exactly the wrap
    // point.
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
    // The copied line still describes the old session's screen, while this screen is new; the
    // redraw has to bring the two into agreement.
    Session again(c.origin);
    again.line = s.line;
    Drawing d;
    edit_line_redraw(again.line, c.origin, d);
    again.screen.apply(d.view());
    // The redraw does not go through press(), so the comparison is made by hand, with false
    // because the line is still being edited.
    EXPECT_EQ("", check_edit_line(again.line, again.screen, false));
    EXPECT_EQ(text, again.text());
    EXPECT_EQ(cursor, again.line.cursor);
    // These keys rely on what the redraw recorded about the cursor; a wrong record would show as a
    // mismatch in press().
    again.press(K::home);
    again.type("z");
    again.press(K::end);
    again.press(K::enter);
    // Insert is off, so z replaces the first character, which also works on a full line. An empty
    // line simply gains it, and is treated apart because substr(1) would throw there.
    EXPECT_EQ(c.length == 0 ? "z" : "z" + text.substr(1), again.text());
  }
}

}  // namespace
