// A small model of an 80-column terminal for the bytes the line editor
// draws: printable characters, CR, LF, BS, bell, and the cursor moves and
// visibility sequences it uses. Strict where real terminals differ or
// would not do what the editor assumes: any byte but CR while the wrap is
// pending after column 79 (the console never relies on the terminal's own
// wrap, and tmux and xterm place a relative move from there differently),
// moving down into a row that no line feed has created (at the bottom of a
// screen it would not move), or any byte it does not know are faults.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct ScreenModel {
  static constexpr int WIDTH = 80;
  std::vector<std::string> rows{std::string(WIDTH, ' ')};
  int row = 0;
  int col = 0;
  bool pending = false;  // a character was written in column 79
  std::string fault;     // empty while everything made sense
  int highest_cell = -1; // the last cell ever written, as row * 80 + column

  explicit ScreenModel(int start_col = 0) {
    if (start_col >= WIDTH) {
      col = WIDTH - 1;
      pending = true;
    } else {
      col = start_col;
    }
  }

  char at(int cell) const {
    const auto r = static_cast<std::size_t>(cell / WIDTH);
    return r < rows.size() ? rows[r][static_cast<std::size_t>(cell % WIDTH)] : ' ';
  }

  // Where the next character would go, as a cell number.
  int next_cell() const { return pending ? (row + 1) * WIDTH : row * WIDTH + col; }

  void apply(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size() && fault.empty(); ++i) {
      const char c = bytes[i];
      if (pending && c != '\r' && c != '\a' && !is_cursor_visibility(bytes.substr(i))) {
        fault = "a byte other than CR while the wrap is pending: terminals differ on where it acts";
        return;
      }
      if (c == '\x1b') {
        i = sequence(bytes, i);
      } else if (c == '\r') {
        col = 0;
        pending = false;
      } else if (c == '\n') {
        ++row;
        if (static_cast<std::size_t>(row) == rows.size()) rows.emplace_back(WIDTH, ' ');
        pending = false;
      } else if (c == '\b') {
        if (col > 0) --col;
        pending = false;
      } else if (c == '\a') {
      } else if (c >= 32 && c <= 126) {
        rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] = c;
        if (row * WIDTH + col > highest_cell) highest_cell = row * WIDTH + col;
        if (col == WIDTH - 1) {
          pending = true;
        } else {
          ++col;
        }
      } else {
        fault = "unexpected byte " + std::to_string(static_cast<unsigned char>(c));
      }
    }
  }

 private:
  static bool is_cursor_visibility(std::string_view b) {
    return b.substr(0, 6) == "\x1b[?25h" || b.substr(0, 6) == "\x1b[?25l";
  }

  std::size_t sequence(std::string_view b, std::size_t i) {
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      fault = "ESC without [";
      return b.size();
    }
    std::size_t j = i + 2;
    bool is_private = false;
    if (j < b.size() && b[j] == '?') {
      is_private = true;
      ++j;
    }
    int n = 0;
    bool has_n = false;
    while (j < b.size() && b[j] >= '0' && b[j] <= '9') {
      n = n * 10 + (b[j] - '0');
      has_n = true;
      ++j;
    }
    if (j >= b.size()) {
      fault = "cut-off sequence";
      return b.size();
    }
    const char final = b[j];
    if (!has_n) n = 1;
    if (is_private) {
      if (!(n == 25 && (final == 'h' || final == 'l'))) fault = "unknown private sequence";
      return j;
    }
    switch (final) {
      case 'A':
        row = row - n < 0 ? 0 : row - n;
        break;
      case 'B':
        if (row + n >= static_cast<int>(rows.size())) {
          fault = "cursor down into a row that does not exist";
        } else {
          row += n;
        }
        break;
      case 'C':
        col = col + n >= WIDTH ? WIDTH - 1 : col + n;
        break;
      case 'D':
        col = col - n < 0 ? 0 : col - n;
        break;
      default:
        fault = std::string("unknown sequence final ") + final;
        return j;
    }
    pending = false;
    return j;
  }
};
