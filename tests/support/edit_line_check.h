// What must hold after every key of the line editor, checked against a
// screen model fed with everything the editor drew.
#pragma once

#include "line_editor.h"
#include "support/screen_model.h"

#include <string>

// Empty when the line, the screen and the editor's idea of the screen
// agree; otherwise what is wrong.
inline std::string check_edit_line(const EditLine& l, const ScreenModel& screen, bool finished) {
  if (!screen.fault.empty()) return "screen: " + screen.fault;
  if (l.length > LINE_LIMIT) return "line longer than the limit";
  if (l.cursor > l.length) return "cursor beyond the line";
  for (int cell = 0; cell < l.origin; ++cell)
    if (screen.at(cell) != ' ') return "the prompt's cells were written";
  for (std::size_t i = 0; i < LINE_LIMIT + 2; ++i) {
    const char want = i < l.length ? edit_line_glyph(l.text[i]) : ' ';
    if (screen.at(l.origin + static_cast<int>(i)) != want)
      return "cell " + std::to_string(i) + " shows '" + screen.at(l.origin + static_cast<int>(i)) + "'";
  }
  if (screen.next_cell() != l.origin + static_cast<int>(l.cursor)) return "terminal cursor not at the edit cursor";
  if (screen.pending != l.screen_pending) return "pending wrap not where the editor thinks";
  if (edit_line_screen_column(l) != (screen.pending ? 80 : screen.col)) return "column differs from the screen";
  if (finished) {
    if (l.cursor != l.length) return "finished with the cursor inside the text";
    const int end = l.origin + static_cast<int>(l.length);
    if (l.length > 0 && end % 80 == 0 && !screen.pending) return "finished at the margin without the pending wrap";
  }
  return "";
}
