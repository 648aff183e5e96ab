#include "line_editor.h"

#include "screen_codes.h"

#include <algorithm>
#include <cstring>

namespace {

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ---- the line itself ----

// Puts one character at the cursor; false when the line is full.
bool type_char(EditLine& l, char c) {
  if (!l.insert && l.cursor < l.length) {
    l.text[l.cursor++] = c;
    return true;
  }
  if (l.length == LINE_LIMIT) return false;
  std::memmove(l.text + l.cursor + 1, l.text + l.cursor, l.length - l.cursor);
  l.text[l.cursor++] = c;
  ++l.length;
  return true;
}

void erase_at(EditLine& l, std::size_t at) {
  std::memmove(l.text + at, l.text + at + 1, l.length - at - 1);
  --l.length;
}

std::size_t word_left(const EditLine& l) {
  std::size_t p = l.cursor;
  while (p > 0 && !is_word_char(l.text[p - 1])) --p;
  while (p > 0 && is_word_char(l.text[p - 1])) --p;
  return p;
}

std::size_t word_right(const EditLine& l) {
  std::size_t p = l.cursor;
  while (p < l.length && is_word_char(l.text[p])) ++p;
  while (p < l.length && !is_word_char(l.text[p])) ++p;
  return p;
}

// The key table: what each key does to the text, the cursor and the flag.
EditResult apply_key(EditLine& l, Key key) {
  EditResult r{EditOutcome::editing, false};
  switch (key.kind) {
    case KeyKind::character:
      r.bell = !type_char(l, key.ch);
      break;
    case KeyKind::enter:
      l.insert = false;
      l.cursor = l.length;
      r.outcome = EditOutcome::accepted;
      break;
    case KeyKind::brk:
      l.cursor = l.length;
      r.outcome = EditOutcome::broken;
      break;
    case KeyKind::backspace:
      if (l.cursor > 0) {
        erase_at(l, --l.cursor);
      } else if (l.length > 0) {
        erase_at(l, 0);
      }
      break;
    case KeyKind::del:
      if (l.cursor < l.length) erase_at(l, l.cursor);
      break;
    case KeyKind::left:
      l.insert = false;
      if (l.cursor > 0) --l.cursor;
      break;
    case KeyKind::right:
      l.insert = false;
      if (l.cursor < l.length) {
        ++l.cursor;
      } else {
        r.bell = !type_char(l, ' ');
      }
      break;
    case KeyKind::home:
      l.insert = false;
      l.cursor = 0;
      break;
    case KeyKind::end:
      l.insert = false;
      l.cursor = l.length;
      break;
    case KeyKind::ctrl_left:
      l.insert = false;
      l.cursor = word_left(l);
      break;
    case KeyKind::ctrl_right:
      l.insert = false;
      l.cursor = word_right(l);
      break;
    case KeyKind::ctrl_end:
      l.insert = false;
      l.length = l.cursor;
      break;
    case KeyKind::escape:
      l.insert = false;
      l.length = 0;
      l.cursor = 0;
      break;
    case KeyKind::insert:
      l.insert = !l.insert;
      break;
    case KeyKind::tab:
      // Blanks up to the next tab stop, each typed like a character.
      do {
        if (!type_char(l, ' ')) {
          r.bell = true;
          break;
        }
      } while (l.cursor % 8 != 0);
      break;
    case KeyKind::line_feed:
      l.insert = false;
      break;
    case KeyKind::ignored:
      break;
    case KeyKind::refused:
      r.bell = true;
      break;
  }
  return r;
}

// ---- the screen ----

struct Painter {
  EditLine& l;
  Drawing& d;

  void put(char c) {
    if (d.length < sizeof d.bytes) d.bytes[d.length++] = c;
  }
  void put(std::string_view text) {
    for (const char c : text) put(c);
  }
  void put_number(int n) {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + n % 10);
      n /= 10;
    } while (n > 0);
    while (count > 0) put(digits[--count]);
  }
  void csi(int n, char final) {
    put(CSI);
    if (n != 1) put_number(n);
    put(final);
  }

  int row() const { return l.screen_pending ? l.screen_cell / SCREEN_WIDTH - 1 : l.screen_cell / SCREEN_WIDTH; }
  int column() const { return l.screen_pending ? SCREEN_WIDTH - 1 : l.screen_cell % SCREEN_WIDTH; }

  // The cursor to a cell on a row that exists, the way that takes fewest bytes.
  void move_within(int cell) {
    if (l.screen_pending) {
      // Terminals disagree on where a relative move starts while the wrap
      // is pending (tmux counts from column 80, xterm from 79); CR does not.
      put(CARRIAGE_RETURN);
      l.screen_cell = (l.screen_cell / SCREEN_WIDTH - 1) * SCREEN_WIDTH;
      l.screen_pending = false;
    }
    const int to_row = cell / SCREEN_WIDTH;
    const int to_col = cell % SCREEN_WIDTH;
    const int from_row = row();
    const int from_col = column();
    if (to_row < from_row) csi(from_row - to_row, CURSOR_UP);
    if (to_row > from_row) csi(to_row - from_row, CURSOR_DOWN);
    if (to_col == 0 && from_col != 0) {
      put(CARRIAGE_RETURN);
    } else if (to_col < from_col) {
      const int back = from_col - to_col;
      if (back <= 3) {
        for (int i = 0; i < back; ++i) put(CURSOR_BACK_ONE);
      } else {
        csi(back, CURSOR_LEFT);
      }
    } else if (to_col > from_col) {
      csi(to_col - from_col, CURSOR_RIGHT);
    }
    l.screen_cell = cell;
    l.screen_pending = false;
  }

  // The cursor onto a cell where a character is to be written.
  void move_to_write(int cell) {
    if (l.screen_cell == cell && !l.screen_pending) return;
    const int to_row = cell / SCREEN_WIDTH;
    if (l.screen_pending && l.screen_cell == cell) {
      // Like the console: CR LF ahead of the character, which scrolls when
      // the row is the screen's last.
      put(ROW_END);
    } else if (to_row > l.bottom_row) {
      // A row the line has not reached yet: CR LF from the row above it.
      move_within((to_row - 1) * SCREEN_WIDTH + (l.screen_pending ? 0 : column()));
      put(ROW_END);
    } else {
      move_within(cell);
      return;
    }
    l.bottom_row = std::max(l.bottom_row, to_row);
    l.screen_cell = to_row * SCREEN_WIDTH;
    l.screen_pending = false;
    if (cell != l.screen_cell) move_within(cell);
  }

  void write_cell(std::size_t i, char glyph) {
    const int cell = l.origin + static_cast<int>(i);
    move_to_write(cell);
    put(glyph);
    if ((cell + 1) % SCREEN_WIDTH == 0) {
      l.screen_cell = cell + 1;
      l.screen_pending = true;
    } else {
      l.screen_cell = cell + 1;
      l.screen_pending = false;
    }
    if (i < l.shown_length) {
      l.shown[i] = glyph;
    } else {
      l.shown[l.shown_length++] = glyph;
    }
  }

  // Puts the terminal's cursor at the edit cursor. At a wrap point (column
  // 0 of a row below the first) it may stand there when that row exists;
  // behind_text asks for the console's own state instead: pending after
  // column 79, which is what a line end that follows expects.
  void place_cursor(bool behind_text) {
    const int cell = l.origin + static_cast<int>(l.cursor);
    const bool wrap_point = cell % SCREEN_WIDTH == 0 && cell > 0;
    if (!wrap_point) {
      if (l.screen_cell != cell || l.screen_pending) move_within(cell);
      return;
    }
    if (l.screen_pending && l.screen_cell == cell) return;
    const bool row_exists = cell / SCREEN_WIDTH <= l.bottom_row;
    if (l.cursor > 0 && (behind_text || !row_exists)) {
      // Rewrite the character before the cursor: that leaves it pending.
      write_cell(l.cursor - 1, edit_line_glyph(l.text[l.cursor - 1]));
      return;
    }
    if (row_exists) {
      if (l.screen_cell != cell || l.screen_pending) move_within(cell);
      return;
    }
    // An empty line behind a prompt that filled its row, and the cursor
    // has not left its first state: nothing to do.
  }

  // Redraws the cells whose glyph changed, from the first to the last
  // change, blanks over what a shorter line left behind.
  void redraw() {
    const std::size_t cells = std::max(l.length, l.shown_length);
    std::size_t first = cells;
    std::size_t last = 0;
    for (std::size_t i = 0; i < cells; ++i) {
      const char want = i < l.length ? edit_line_glyph(l.text[i]) : ' ';
      const char have = i < l.shown_length ? l.shown[i] : ' ';
      const bool never_drawn = i >= l.shown_length && i < l.length;
      if (want != have || never_drawn) {
        if (first == cells) first = i;
        last = i;
      }
    }
    if (first == cells) return;
    for (std::size_t i = first; i <= last; ++i)
      write_cell(i, i < l.length ? edit_line_glyph(l.text[i]) : ' ');
  }
};

}  // namespace

char edit_line_glyph(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 32 && u <= 126 ? c : '?';
}

EditLine start_edit_line(int origin) {
  EditLine l;
  l.origin = std::clamp(origin, 0, SCREEN_WIDTH);
  l.screen_cell = l.origin;
  l.screen_pending = l.origin == SCREEN_WIDTH;
  return l;
}

int edit_line_screen_column(const EditLine& line) {
  return line.screen_pending ? SCREEN_WIDTH : line.screen_cell % SCREEN_WIDTH;
}

EditResult edit_line_key(EditLine& line, Key key, Drawing& draw) {
  const EditResult r = apply_key(line, key);
  Painter p{line, draw};
  p.redraw();
  p.place_cursor(r.outcome != EditOutcome::editing);
  return r;
}

void edit_line_redraw(EditLine& line, int origin, Drawing& draw) {
  EditLine fresh = start_edit_line(origin);
  std::memcpy(fresh.text, line.text, line.length);
  fresh.length = line.length;
  fresh.cursor = line.cursor;
  fresh.insert = line.insert;
  line = fresh;
  Painter p{line, draw};
  p.redraw();
  p.place_cursor(false);
}

void finish_edit_line(EditLine& line, Drawing& draw) {
  line.cursor = line.length;
  Painter p{line, draw};
  p.place_cursor(true);
}
