// What must hold after every key of the line editor, checked against a
// screen model fed with everything the editor drew.
#pragma once

#include "line_editor.h"
#include "support/screen_model.h"

#include <algorithm>
#include <string>

// The cheap part: the limits, and the terminal's cursor where the editor
// thinks it is and on the edit cursor. Empty when all holds.
inline std::string check_edit_cursor(const EditLine& l, const ScreenModel& screen) {
  if (!screen.fault.empty()) return "screen: " + screen.fault;
  if (l.length > LINE_LIMIT) return "line longer than the limit";
  if (l.cursor > l.length) return "cursor beyond the line";
  if (screen.next_cell() != l.origin + static_cast<int>(l.cursor)) return "terminal cursor not at the edit cursor";
  if (screen.pending != l.screen_pending) return "pending wrap not where the editor thinks";
  if (edit_line_screen_column(l) != (screen.pending ? 80 : screen.col)) return "column differs from the screen";
  return "";
}

// Empty when the line, the screen and the editor's idea of the screen
// agree; otherwise what is wrong.
inline std::string check_edit_line(const EditLine& l, const ScreenModel& screen, bool finished) {
  if (std::string fault = check_edit_cursor(l, screen); !fault.empty()) return fault;
  for (int cell = 0; cell < l.origin; ++cell)
    if (screen.at(cell) != ' ') return "the prompt's cells were written";
  // Up to the last cell ever written: everything behind the line is blank.
  const auto cells = static_cast<std::size_t>(std::max(screen.highest_cell + 1 - l.origin, 0));
  for (std::size_t i = 0; i < std::max(cells, l.length); ++i) {
    const char want = i < l.length ? edit_line_glyph(l.text[i]) : ' ';
    if (screen.at(l.origin + static_cast<int>(i)) != want)
      return "cell " + std::to_string(i) + " shows '" + screen.at(l.origin + static_cast<int>(i)) + "'";
  }
  if (finished) {
    if (l.cursor != l.length) return "finished with the cursor inside the text";
    const int end = l.origin + static_cast<int>(l.length);
    if (l.length > 0 && end % 80 == 0 && !screen.pending) return "finished at the margin without the pending wrap";
  }
  return "";
}
