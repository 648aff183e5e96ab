// Random key sequences into the line editor. After every key the line
// stays within its limit, the cursor within the line, and a screen model
// fed with everything drawn shows exactly the line, with the terminal's
// cursor on the edit cursor. The first byte picks the column behind the
// prompt and whether the rest are keys by number or terminal bytes for
// the key decoder.
#include "keys.h"
#include "line_editor.h"
#include "support/edit_line_check.h"
#include "support/screen_model.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr KeyKind SPECIAL_KEYS[] = {
    KeyKind::enter,     KeyKind::backspace,  KeyKind::del,      KeyKind::left,   KeyKind::right,
    KeyKind::home,      KeyKind::end,        KeyKind::ctrl_left, KeyKind::ctrl_right, KeyKind::ctrl_end,
    KeyKind::escape,    KeyKind::insert,     KeyKind::tab,      KeyKind::line_feed, KeyKind::ignored,
    KeyKind::refused,   KeyKind::brk,
};

struct Run {
  int origin;
  EditLine line;
  ScreenModel screen;
  unsigned keys = 0;

  explicit Run(int o) : origin(o), line(start_edit_line(o)), screen(o) {}

  void press(Key key) {
    Drawing draw;
    const EditResult r = edit_line_key(line, key, draw);
    screen.apply(draw.view());
    const bool finished = r.outcome != EditOutcome::editing;
    // The whole screen every few keys (it is the costly part under the
    // fuzzer's instrumentation), the cursor and the limits after each.
    const bool whole = finished || ++keys % 8 == 0;
    const std::string fault = whole ? check_edit_line(line, screen, finished) : check_edit_cursor(line, screen);
    if (!fault.empty()) {
      std::fprintf(stderr, "line editor: %s (key %d, length %zu, cursor %zu)\n", fault.c_str(),
                   static_cast<int>(key.kind), line.length, line.cursor);
      std::abort();
    }
    // A finished line: the next one starts afresh on a new screen.
    if (finished) *this = Run(origin);
  }
};

// Many characters, so that lines grow long and wrap; every special key.
Key key_for(std::uint8_t b) {
  if (b < 0xc0) return Key{KeyKind::character, static_cast<char>(b < 0x80 ? b : 'x')};
  return Key{SPECIAL_KEYS[(b - 0xc0) % std::size(SPECIAL_KEYS)], 0};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int origin = data[0] % 81;
  const bool through_decoder = (data[0] & 0x80) != 0;
  Run run(origin);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!through_decoder) {
    for (const char c : bytes) run.press(key_for(static_cast<std::uint8_t>(c)));
    run.press(Key{KeyKind::enter, 0});
    return 0;
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::string_view rest = bytes.substr(at);
    const bool more_may_follow = (rest.size() & 1) != 0;
    const DecodedKey k = decode_keyboard_key(rest, more_may_follow);
    if (k.length > rest.size()) std::abort();
    const DecodedKey final_k = k.length == 0 ? decode_keyboard_key(rest, false) : k;
    if (final_k.length == 0) std::abort();  // undecided although nothing more can come
    run.press(final_k.key);
    at += final_k.length;
  }
  run.press(Key{KeyKind::enter, 0});
  return 0;
}
