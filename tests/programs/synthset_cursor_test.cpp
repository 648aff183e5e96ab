// synthset on a pseudo-terminal, read byte for byte as a terminal emulator
// gets them: the cursor is shown behind each prompt, while a key is
// awaited, and hidden from the Enter that ends an answer until the next
// prompt, so it never flickers over the report rows while the program works;
// also when standard output is a file and only the echo goes to the screen.
#include "support/byte_compare.h"
#include "support/pty_session.h"
#include "support/scratch_files.h"
#include "support/synthset_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

const std::string PROGRAM = SIM_DIR "/synthset";

// The end of the nth occurrence of piece in text; npos when there are fewer.
std::size_t end_of_occurrence(const std::string& text, const std::string& piece, std::size_t nth) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < nth; ++i) {
    at = text.find(piece, at);
    if (at == std::string::npos) return at;
    at += piece.size();
  }
  return at;
}

struct CursorCase {
  const char* name;
  bool output_to_a_file;  // then the echo and the cursor go to the terminal, the prompts to the file
  std::string from;       // what the terminal gets, from its first occurrence of this
  std::string screen;     // to the cursor shown at the second shift prompt
};

TEST(SynthsetCursor, HiddenFromEachEnterUntilTheNextPrompt) {
  const CursorCase cases[] = {
      {"standard output the terminal", false, SHIFT,
       SHIFT + CURSOR_SHOWN + "0" + CURSOR_HIDDEN + CRLF + FREQUENCY + CURSOR_SHOWN + "433425" + CURSOR_HIDDEN +
           CRLF + REPORT_433425 + SHIFT + CURSOR_SHOWN},
      {"standard output a file", true, CURSOR_SHOWN,
       CURSOR_SHOWN + "0" + CURSOR_HIDDEN + CRLF + CURSOR_SHOWN + "433425" + CURSOR_HIDDEN + CRLF + CURSOR_SHOWN},
  };
  for (const CursorCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int out = c.output_to_a_file ? open_unnamed_file() : -1;
    PtySession s = start_on_pty(PROGRAM, -1, out);
    if (out >= 0) close(out);
    const bool prompted = pump_until_output(s, CURSOR_SHOWN, milliseconds(10000));
    if (!prompted) {
      close_pty(s);
      FAIL() << "the cursor never shown: " << testing::PrintToString(s.output);
    }
    const std::size_t from = s.output.find(c.from);
    EXPECT_EQ('l', last_cursor_sequence(s.output.substr(0, s.output.find(CURSOR_SHOWN))))
        << "the cursor shows before the first prompt";
    // Typed ahead all at once: the cursor rules hold whether or not the
    // next key is already waiting.
    type_keys(s, "0\r433425\r");
    pump_until(s, [&] { return end_of_occurrence(s.output, CURSOR_SHOWN, 3) != std::string::npos; }, milliseconds(10000));
    const std::size_t to = std::min(end_of_occurrence(s.output, CURSOR_SHOWN, 3), s.output.size());
    const std::string seen = from == std::string::npos ? "" : s.output.substr(from, to - from);
    type_keys(s, "\x03");
    if (c.output_to_a_file) {
      pump_until_exit(s, milliseconds(10000));  // no end dialogue where the output is not the terminal
    } else {
      answer_end_dialogue(s);
    }
    close_pty(s);
    EXPECT_TRUE(same_bytes(as_received(c.screen), seen));
    EXPECT_EQ('h', last_cursor_sequence(s.output)) << "the cursor was left hidden";
  }
}

}  // namespace
